#include "ObstaclePoints.h"

#include "AxisStretch.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Distance from the solid cylinder (start, unit axis, length, radius), or the capsule with round
// ends, to the point at d from its start: 0 inside or on it.
inline double CylinderDistance(double along, double offAxisSq, double length, double radius, bool roundEnds) {
  const double axial = along < 0.0 ? -along : (along > length ? along - length : 0.0);
  const double offAxis = std::sqrt(std::max(0.0, offAxisSq));
  if (roundEnds) return std::max(0.0, std::sqrt(axial * axial + offAxis * offAxis) - radius);
  const double radial = std::max(0.0, offAxis - radius);
  return std::sqrt(axial * axial + radial * radial);
}

// The point's distance to the cylinder, when below `best`, becomes `best`.
inline void VisitPoint(const CArmCollisionModel::CylinderGeometry& cyl, double x, double y, double z, double& best) {
  const double dx = x - cyl.start[0], dy = y - cyl.start[1], dz = z - cyl.start[2];
  const double along = cyl.unit[0] * dx + cyl.unit[1] * dy + cyl.unit[2] * dz;
  const double offAxisSq = dx * dx + dy * dy + dz * dz - along * along;
  // Cheap rejections first: most points are far beyond the best distance so far. A point that
  // is not a number is nowhere and fails both.
  const double axial = along < 0.0 ? -along : (along > cyl.length ? along - cyl.length : 0.0);
  if (!(axial < (cyl.roundEnds ? best + cyl.radius : best))) return;
  const double reach = cyl.radius + best;
  if (!(offAxisSq < reach * reach)) return;
  best = std::min(best, CylinderDistance(along, offAxisSq, cyl.length, cyl.radius, cyl.roundEnds));
}

// Halvings of the axis in the search below, and what a box's bound costs against a point's test.
constexpr int kAxisSearchSteps = 30;
constexpr std::size_t kBoxWork = 16;

// A lower bound of the distance from the solid cylinder (or capsule) to any point of the box b (low x y z,
// high x y z). The distance from the axis point at t to the box is convex in t and changes no
// faster than t, so a golden-section search that narrows the minimum's bracket to width w finds
// it to within w; the cylinder lies within its radius of its axis.
double CylinderBoxBound(const CArmCollisionModel::CylinderGeometry& cyl, const double b[6]) {
  const auto at = [&](double t) {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double p = cyl.start[a] + cyl.unit[a] * t;
      const double out = std::max({b[a] - p, 0.0, p - b[3 + a]});
      sum += out * out;
    }
    return std::sqrt(sum);
  };
  constexpr double kGolden = 0.6180339887498949;
  double lo = 0.0, hi = cyl.length;
  double c = hi - kGolden * (hi - lo), d = lo + kGolden * (hi - lo);
  double fc = at(c), fd = at(d);
  for (int step = 0; step < kAxisSearchSteps; ++step) {
    if (fc <= fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - kGolden * (hi - lo);
      fc = at(c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + kGolden * (hi - lo);
      fd = at(d);
    }
  }
  // A micrometre more for the rounding of a few dozen operations on coordinates of metres.
  return at(0.5 * (lo + hi)) - 0.5 * (hi - lo) - cyl.radius - 1e-6;
}

}  // namespace

double CObstaclePoints::Clearance(const CArmCollisionModel::CylinderGeometry& cyl, double cap, double tolerance,
                                  std::size_t* work, double floor) const {
  for (double v : {cyl.start[0], cyl.start[1], cyl.start[2], cyl.unit[0], cyl.unit[1], cyl.unit[2]})
    if (!std::isfinite(v)) return 0.0;
  std::size_t looked = 0;
  double best = cap;
  if (!HasIndex()) {
    const std::size_t count = Size();
    for (std::size_t i = 0; i < count; ++i) VisitPoint(cyl, m_x[i], m_y[i], m_z[i], best);
    looked = count;
  } else {
    const double share = std::clamp(tolerance, 0.0, 0.5);
    best = GridClearance(m_grid, cyl, cap, best, share, floor, looked);
    // The points beyond the arms' reach box count once the question reaches past it.
    bool past = false;
    for (int a = 0; a < 3; ++a) {
      const double end = cyl.start[a] + cyl.unit[a] * cyl.length;
      const double reach = cyl.radius + best + 1.0;
      past = past || std::min(cyl.start[a], end) - reach < m_reachMin[a] ||
             std::max(cyl.start[a], end) + reach > m_reachMax[a];
    }
    if (past) {
      best = GridClearance(m_far, cyl, cap, best, share, floor, looked);
      for (std::size_t i : m_beyond) VisitPoint(cyl, m_x[i], m_y[i], m_z[i], best);
      looked += m_beyond.size();
    }
  }
  if (work != nullptr) *work += looked;
  return best;
}

double CObstaclePoints::GridClearance(const Grid& g, const CArmCollisionModel::CylinderGeometry& cyl, double cap,
                                      double best, double tolerance, double floor, std::size_t& work) {
  const double c0 = cyl.start[0], c1 = cyl.start[1], c2 = cyl.start[2];
  const double u0 = cyl.unit[0], u1 = cyl.unit[1], u2 = cyl.unit[2];
  if (g.x.empty()) return best;
  int first[3], last[3];
  for (int a = 0; a < 3; ++a) {
    const double end = cyl.start[a] + cyl.unit[a] * cyl.length;
    const double reach = cyl.radius + best + 1.0;
    const double f = std::floor((std::min(cyl.start[a], end) - reach - g.origin[a]) * g.inverseCell);
    const double l = std::floor((std::max(cyl.start[a], end) + reach - g.origin[a]) * g.inverseCell);
    if (l < 0.0 || f > g.dims[a] - 1) return best;
    first[a] = static_cast<int>(std::clamp(f, 0.0, static_cast<double>(g.dims[a] - 1)));
    last[a] = static_cast<int>(std::clamp(l, 0.0, static_cast<double>(g.dims[a] - 1)));
  }
  // The cells that may hold a point within `best`, with a quick lower bound of their points'
  // distance: the centre of their box less its half diagonal.
  struct Near {
    double bound;
    std::uint32_t box, begin, end;
  };
  thread_local std::vector<Near> near;
  near.clear();
  for (int iz = first[2]; iz <= last[2]; ++iz) {
    const double zLo = g.origin[2] + iz * g.cell;
    for (int iy = first[1]; iy <= last[1]; ++iy) {
      const std::size_t rowIndex = static_cast<std::size_t>(iz) * g.dims[1] + iy;
      if (!g.rowUsed[rowIndex]) continue;
      // Where along the axis a point of this row can lie within the radius and `best`, and so
      // which stretch of the row's cells can hold one.
      const double reach = cyl.radius + best + 1e-6;
      const double yLo = g.origin[1] + iy * g.cell;
      const double past = cyl.roundEnds ? best + cyl.radius : best;
      double from = -past, to = cyl.length + past;
      if (!AxisStretch(c2, u2, zLo - reach, zLo + g.cell + reach, from, to)) continue;
      if (!AxisStretch(c1, u1, yLo - reach, yLo + g.cell + reach, from, to)) continue;
      const double xa = c0 + u0 * from, xb = c0 + u0 * to;
      const double fx = std::floor((std::min(xa, xb) - reach - g.origin[0]) * g.inverseCell);
      const double lx = std::floor((std::max(xa, xb) + reach - g.origin[0]) * g.inverseCell);
      if (lx < first[0] || fx > last[0]) continue;
      const std::size_t row = rowIndex * g.dims[0];
      const int cx0 = static_cast<int>(std::max<double>(fx, first[0]));
      const int cx1 = static_cast<int>(std::min<double>(lx, last[0]));
      for (int ix = cx0; ix <= cx1; ++ix) {
        const std::uint32_t begin = g.cellBegin[row + ix], end = g.cellBegin[row + ix + 1];
        if (begin == end) continue;
        ++work;
        const std::uint32_t box = g.cellBox[row + ix];
        const double* b = &g.box[6 * static_cast<std::size_t>(box)];
        double dx = 0.5 * (b[0] + b[3]) - c0, dy = 0.5 * (b[1] + b[4]) - c1, dz = 0.5 * (b[2] + b[5]) - c2;
        const double along = u0 * dx + u1 * dy + u2 * dz;
        const double halfDiagonal =
            0.5 * std::sqrt((b[3] - b[0]) * (b[3] - b[0]) + (b[4] - b[1]) * (b[4] - b[1]) + (b[5] - b[2]) * (b[5] - b[2]));
        const double bound =
            CylinderDistance(along, dx * dx + dy * dy + dz * dz - along * along, cyl.length, cyl.radius, cyl.roundEnds) -
            halfDiagonal * (1.0 + 1e-9) - 1e-6;
        if (bound >= best) continue;
        near.push_back({bound, box, begin, end});
      }
    }
  }
  // Nearest cells first, so that `best` soon stands near the answer. A cell whose points are all
  // at least the threshold away is left out, its bound kept: the answer is the least of `best`
  // and those bounds, and so falls short of the distance by at most the tolerance's share of
  // what lies beyond the floor.
  std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) { return a.bound < b.bound; });
  double leftOut = HUGE_VAL;
  for (const Near& cell : near) {
    const double threshold = best < cap && best > floor ? floor + (best - floor) * (1.0 - tolerance) : best;
    if (cell.bound >= threshold) {
      leftOut = std::min(leftOut, cell.bound);
      break;
    }
    if (tolerance > 0.0 && cell.end - cell.begin > kBoxWork) {
      work += kBoxWork;
      const double bound = CylinderBoxBound(cyl, &g.box[6 * static_cast<std::size_t>(cell.box)]);
      if (bound >= threshold) {
        leftOut = std::min(leftOut, bound);
        continue;
      }
    }
    work += cell.end - cell.begin;
    for (std::uint32_t i = cell.begin; i < cell.end; ++i) VisitPoint(cyl, g.x[i], g.y[i], g.z[i], best);
  }
  return std::min(best, leftOut);
}
