#include "ObstaclePoints.h"

#include "AxisStretch.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::size_t kBuiltInCount = 88;

// Edge of a grid cell, mm: about a third of the cylinders' diameter, so that
// the cells a cylinder's box covers hold few points outside the cylinder.
constexpr double kCellSize = 25.0;
// At most this many cells (16 MB of run starts); a sparser grid beyond.
constexpr double kMaxCells = 4194304.0;
// Points beyond this (mm) from the origin on any axis sit in no grid.
constexpr double kFarthest = 1e12;

// Slack (mm) of the candidate test, far above the rounding of the model's
// test (below 1e-5 mm) and its own quick decisions (1e-3 mm): a point this
// test drops is outside the cylinder beyond doubt.
constexpr double kMargin = 1e-2;

}  // namespace

void CObstaclePoints::Append(double x, double y, double z) {
  m_x.push_back(x);
  m_y.push_back(y);
  m_z.push_back(z);
}

// The three columns may be filled one by one; only whole points count.
std::size_t CObstaclePoints::Size() const { return std::min({m_x.size(), m_y.size(), m_z.size()}); }

void CObstaclePoints::Clear() {
  m_x.clear();
  m_y.clear();
  m_z.clear();
  m_grid = Grid();
  m_far = Grid();
  m_beyond.clear();
}

bool CObstaclePoints::HasIndex() const { return m_grid.built && m_grid.indexedCount == Size(); }

std::size_t CObstaclePoints::IndexedPoints() const { return HasIndex() ? m_grid.x.size() : 0; }

void CObstaclePoints::BuildIndex() {
  m_grid = Grid();
  m_far = Grid();
  m_beyond.clear();
  const std::size_t count = Size();

  // The tests of a configuration need only the points that one of the arms can reach in some
  // configuration; the others never collide, and go to a grid of their own that only distance
  // questions reaching past the box look at. Not-a-number coordinates never collide and are
  // nowhere near: they fail every comparison below and sit in neither grid.
  double otherMin[3], otherMax[3];
  CArmCollisionModel::ReachBox(true, m_reachMin, m_reachMax);
  CArmCollisionModel::ReachBox(false, otherMin, otherMax);
  for (int i = 0; i < 3; ++i) {
    m_reachMin[i] = std::min(m_reachMin[i], otherMin[i]);
    m_reachMax[i] = std::max(m_reachMax[i], otherMax[i]);
  }
  const auto reachable = [&](std::size_t i) {
    return m_x[i] >= m_reachMin[0] && m_x[i] <= m_reachMax[0] && m_y[i] >= m_reachMin[1] &&
           m_y[i] <= m_reachMax[1] && m_z[i] >= m_reachMin[2] && m_z[i] <= m_reachMax[2];
  };
  // A grid's extent must stay finite: points farther than kFarthest stay in a list.
  const auto within = [&](std::size_t i) {
    return std::fabs(m_x[i]) <= kFarthest && std::fabs(m_y[i]) <= kFarthest && std::fabs(m_z[i]) <= kFarthest;
  };
  const auto far = [&](std::size_t i) { return within(i) && !reachable(i); };
  // Run starts are 32-bit; a larger set stays without an index.
  if (!FillGrid(m_grid, reachable) || !FillGrid(m_far, far)) {
    m_grid = Grid();
    m_far = Grid();
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    if (std::isfinite(m_x[i]) && std::isfinite(m_y[i]) && std::isfinite(m_z[i]) && !within(i))
      m_beyond.push_back(i);
  m_grid.indexedCount = count;
  m_grid.built = true;
}

template <typename Keep>
bool CObstaclePoints::FillGrid(Grid& grid, Keep&& keep) const {
  const std::size_t count = Size();
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    ++kept;
    const double p[3] = {m_x[i], m_y[i], m_z[i]};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  if (kept >= std::numeric_limits<std::uint32_t>::max()) return false;
  if (kept == 0) return true;
  double cell = kCellSize;
  const auto cellsWith = [&](double edge) {
    double cells = 1.0;
    for (int a = 0; a < 3; ++a) cells *= std::floor((hi[a] - lo[a]) / edge) + 1.0;
    return cells;
  };
  while (cellsWith(cell) > kMaxCells) cell *= 1.25;
  grid.cell = cell;
  grid.inverseCell = 1.0 / cell;
  for (int a = 0; a < 3; ++a) {
    grid.origin[a] = lo[a];
    grid.dims[a] = static_cast<int>(std::floor((hi[a] - lo[a]) * grid.inverseCell)) + 1;
  }
  const std::size_t cells =
      static_cast<std::size_t>(grid.dims[0]) * static_cast<std::size_t>(grid.dims[1]) * static_cast<std::size_t>(grid.dims[2]);
  const auto cellOf = [&](std::size_t i) {
    const double p[3] = {m_x[i], m_y[i], m_z[i]};
    std::size_t c[3];
    for (int a = 0; a < 3; ++a) {
      const double f = std::floor((p[a] - grid.origin[a]) * grid.inverseCell);
      c[a] = static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(grid.dims[a] - 1)));
    }
    return (c[2] * static_cast<std::size_t>(grid.dims[1]) + c[1]) * static_cast<std::size_t>(grid.dims[0]) + c[0];
  };

  // Counting sort by cell; within a cell the points keep their order.
  grid.cellBegin.assign(cells + 1, 0);
  std::vector<std::uint32_t> cellOfPoint;
  cellOfPoint.reserve(kept);
  for (std::size_t i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    const std::size_t c = cellOf(i);
    cellOfPoint.push_back(static_cast<std::uint32_t>(c));
    ++grid.cellBegin[c + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) grid.cellBegin[c + 1] += grid.cellBegin[c];
  std::vector<std::uint32_t> next(grid.cellBegin.begin(), grid.cellBegin.end() - 1);
  grid.x.resize(kept);
  grid.y.resize(kept);
  grid.z.resize(kept);
  grid.first.resize(kept);
  std::size_t k = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    const std::uint32_t slot = next[cellOfPoint[k++]]++;
    grid.x[slot] = m_x[i];
    grid.y[slot] = m_y[i];
    grid.z[slot] = m_z[i];
    grid.first[slot] = static_cast<std::uint32_t>(i);
  }
  MergeCopies(grid);
  grid.cellBox.assign(cells, 0);
  for (std::size_t c = 0; c < cells; ++c) {
    const std::uint32_t begin = grid.cellBegin[c], end = grid.cellBegin[c + 1];
    if (begin == end) continue;
    grid.cellBox[c] = static_cast<std::uint32_t>(grid.box.size() / 6);
    double b[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::uint32_t i = begin; i < end; ++i) {
      const double p[3] = {grid.x[i], grid.y[i], grid.z[i]};
      for (int a = 0; a < 3; ++a) {
        b[a] = std::min(b[a], p[a]);
        b[3 + a] = std::max(b[3 + a], p[a]);
      }
    }
    grid.box.insert(grid.box.end(), b, b + 6);
  }
  grid.box.shrink_to_fit();
  const std::size_t rowLength = static_cast<std::size_t>(grid.dims[0]);
  grid.rowUsed.resize(cells / rowLength);
  for (std::size_t row = 0; row < grid.rowUsed.size(); ++row)
    grid.rowUsed[row] = grid.cellBegin[row * rowLength] != grid.cellBegin[(row + 1) * rowLength];
  return true;
}

// Copies of a point answer every test as the first of them does, and a test
// that reaches a later copy has passed the first already: each cell keeps
// only the first of equal points, in their order, so that a scene of many
// copies costs its tests no more than one copy does.
void CObstaclePoints::MergeCopies(Grid& grid) {
  const std::size_t cells = grid.cellBegin.size() - 1;
  // The cell's kept points by their coordinates: an open-addressing table of
  // their slots + 1 (0 is empty), at most half full so that probes stay short.
  std::vector<std::uint32_t> table;
  std::size_t mask = 0;
  const auto bits = [](double v) {
    const double same = v + 0.0;  // zero and minus zero are the same point
    std::uint64_t b;
    std::memcpy(&b, &same, sizeof b);
    return b;
  };
  // True when the point in `slot` equals one kept before; else it is kept at `write`.
  const auto seenBefore = [&](std::uint32_t slot, std::uint32_t write) {
    const double x = grid.x[slot], y = grid.y[slot], z = grid.z[slot];
    std::uint64_t h = bits(x) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ bits(y)) * 0xC2B2AE3D27D4EB4FULL;
    h = (h ^ bits(z)) * 0x165667B19E3779F9ULL;
    std::size_t at = static_cast<std::size_t>(h >> 32) & mask;
    for (; table[at] != 0; at = (at + 1) & mask) {
      const std::uint32_t k = table[at] - 1;
      if (grid.x[k] == x && grid.y[k] == y && grid.z[k] == z) return true;
    }
    table[at] = write + 1;
    return false;
  };
  std::uint32_t write = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    const std::uint32_t begin = grid.cellBegin[c], end = grid.cellBegin[c + 1];
    grid.cellBegin[c] = write;
    const bool several = end - begin > 1;
    if (several) {
      std::size_t size = 4;
      while (size < 2 * static_cast<std::size_t>(end - begin)) size *= 2;
      table.assign(size, 0);
      mask = size - 1;
    }
    for (std::uint32_t i = begin; i < end; ++i) {
      if (several && seenBefore(i, write)) continue;
      // Kept points move down over the merged ones; a slot is read before it is written.
      grid.x[write] = grid.x[i];
      grid.y[write] = grid.y[i];
      grid.z[write] = grid.z[i];
      grid.first[write] = grid.first[i];
      ++write;
    }
  }
  grid.cellBegin[cells] = write;
  for (std::vector<double>* column : {&grid.x, &grid.y, &grid.z}) {
    column->resize(write);
    column->shrink_to_fit();
  }
  grid.first.resize(write);
  grid.first.shrink_to_fit();
}

bool CObstaclePoints::Collides(CArmCollisionModel& model, bool leftArm) const {
  return HasIndex() ? CollidesIndexed(model, leftArm) : CollidesPointByPoint(model, leftArm);
}

bool CObstaclePoints::CollidesPointByPoint(CArmCollisionModel& model, bool leftArm) const {
  const std::size_t count = Size();
  for (std::size_t i = 0; i < count; ++i) {
    const double p[3] = {m_x[i], m_y[i], m_z[i]};
    if (model.PointCollides(p, leftArm)) return true;
  }
  return false;
}

// For each cylinder, the rows of cells that its box covers; in each row, the
// points near enough to the cylinder go to `onNear`. Any point inside a
// cylinder is near it.
template <typename Near>
CObstaclePoints::Visit CObstaclePoints::VisitNear(const CArmCollisionModel& model, bool leftArm, Near&& onNear) const {
  const Grid& g = m_grid;
  if (g.x.empty()) return Visit::kFinished;
  const double* gx = g.x.data();
  const double* gy = g.y.data();
  const double* gz = g.z.data();
  for (int k = 0; k < 4; ++k) {
    const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, leftArm);
    int first[3], last[3];
    bool overlaps = true;
    for (int a = 0; a < 3; ++a) {
      const double end = cyl.start[a] + cyl.unit[a] * cyl.length;
      // The disc of radius r perpendicular to the axis reaches r·sqrt(1 - u²) along this axis.
      const double disc = cyl.radius * std::sqrt(std::max(0.0, 1.0 - cyl.unit[a] * cyl.unit[a])) + 1.0;
      const double lo = std::min(cyl.start[a], end) - disc;
      const double hi = std::max(cyl.start[a], end) + disc;
      // A configuration that is not a number gives no box.
      if (!std::isfinite(lo) || !std::isfinite(hi)) return Visit::kNoBox;
      const double f = std::floor((lo - g.origin[a]) * g.inverseCell);
      const double l = std::floor((hi - g.origin[a]) * g.inverseCell);
      if (l < 0.0 || f > g.dims[a] - 1) overlaps = false;
      first[a] = static_cast<int>(std::clamp(f, 0.0, static_cast<double>(g.dims[a] - 1)));
      last[a] = static_cast<int>(std::clamp(l, 0.0, static_cast<double>(g.dims[a] - 1)));
    }
    if (!overlaps) continue;
    const double c0 = cyl.start[0], c1 = cyl.start[1], c2 = cyl.start[2];
    const double u0 = cyl.unit[0], u1 = cyl.unit[1], u2 = cyl.unit[2];
    const double alongMin = -kMargin, alongMax = cyl.length + kMargin;
    const double outer = (cyl.radius + kMargin) * (cyl.radius + kMargin);
    const __m128d vc0 = _mm_set1_pd(c0), vc1 = _mm_set1_pd(c1), vc2 = _mm_set1_pd(c2);
    const __m128d vu0 = _mm_set1_pd(u0), vu1 = _mm_set1_pd(u1), vu2 = _mm_set1_pd(u2);
    const __m128d vAlongMin = _mm_set1_pd(alongMin), vAlongMax = _mm_set1_pd(alongMax);
    const __m128d vOuter = _mm_set1_pd(outer);
    const double reach = cyl.radius + 1.0;
    for (int iz = first[2]; iz <= last[2]; ++iz) {
      const double zLo = g.origin[2] + iz * g.cell, zHi = zLo + g.cell;
      double zFrom = -kMargin, zTo = cyl.length + kMargin;
      if (!AxisStretch(c2, u2, zLo - reach, zHi + reach, zFrom, zTo)) continue;
      for (int iy = first[1]; iy <= last[1]; ++iy) {
        if (!g.rowUsed[static_cast<std::size_t>(iz) * g.dims[1] + iy]) continue;
        // Where along the axis a point of this row can be within reach of it,
        // and so which stretch of the row: the row's cells outside it are skipped.
        const double yLo = g.origin[1] + iy * g.cell, yHi = yLo + g.cell;
        double from = zFrom, to = zTo;
        if (!AxisStretch(c1, u1, yLo - reach, yHi + reach, from, to)) continue;
        const double xa = c0 + u0 * from, xb = c0 + u0 * to;
        const double fx = std::floor((std::min(xa, xb) - reach - g.origin[0]) * g.inverseCell);
        const double lx = std::floor((std::max(xa, xb) + reach - g.origin[0]) * g.inverseCell);
        if (lx < first[0] || fx > last[0]) continue;
        const std::size_t row = (static_cast<std::size_t>(iz) * g.dims[1] + iy) * g.dims[0];
        const std::size_t begin = g.cellBegin[row + static_cast<std::size_t>(std::max<double>(fx, first[0]))];
        const std::size_t end = g.cellBegin[row + static_cast<std::size_t>(std::min<double>(lx, last[0])) + 1];
        // Two points per step, each lane the scalar test below; the few
        // points near the cylinder go to `onNear` one by one.
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
          const __m128d dx = _mm_sub_pd(_mm_loadu_pd(gx + i), vc0);
          const __m128d dy = _mm_sub_pd(_mm_loadu_pd(gy + i), vc1);
          const __m128d dz = _mm_sub_pd(_mm_loadu_pd(gz + i), vc2);
          const __m128d along =
              _mm_add_pd(_mm_add_pd(_mm_mul_pd(vu0, dx), _mm_mul_pd(vu1, dy)), _mm_mul_pd(vu2, dz));
          const __m128d nSq = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz));
          const __m128d offAxisSq = _mm_sub_pd(nSq, _mm_mul_pd(along, along));
          const __m128d near = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(along, vAlongMin), _mm_cmple_pd(along, vAlongMax)),
                                          _mm_cmple_pd(offAxisSq, vOuter));
          const int lanes = _mm_movemask_pd(near);
          if (lanes == 0) continue;
          for (int lane = 0; lane < 2; ++lane)
            if ((lanes & (1 << lane)) && onNear(i + lane)) return Visit::kStopped;
        }
        for (; i < end; ++i) {
          const double dx = gx[i] - c0, dy = gy[i] - c1, dz = gz[i] - c2;
          const double along = u0 * dx + u1 * dy + u2 * dz;
          const double offAxisSq = dx * dx + dy * dy + dz * dz - along * along;
          if (along < alongMin || along > alongMax || offAxisSq > outer) continue;
          if (onNear(i)) return Visit::kStopped;
        }
      }
    }
  }
  return Visit::kFinished;
}

// The model's own test decides for the points near the arm, so the answer is the walk's.
bool CObstaclePoints::CollidesIndexed(CArmCollisionModel& model, bool leftArm) const {
  const Grid& g = m_grid;
  const Visit visit = VisitNear(model, leftArm, [&](std::size_t i) {
    const double p[3] = {g.x[i], g.y[i], g.z[i]};
    return model.PointCollides(p, leftArm);
  });
  // A configuration that is not a number: the walk answers it.
  if (visit == Visit::kNoBox) return CollidesPointByPoint(model, leftArm);
  return visit == Visit::kStopped;
}

bool CObstaclePoints::FirstInside(CArmCollisionModel& model, bool leftArm, std::size_t& index) const {
  int counts[6];
  std::copy(model.m_hitCount, model.m_hitCount + 6, counts);
  std::size_t best = std::numeric_limits<std::size_t>::max();
  bool walk = !HasIndex();
  if (!walk) {
    // Every point inside is near: the earliest of them in the set's order.
    const Grid& g = m_grid;
    walk = VisitNear(model, leftArm, [&](std::size_t i) {
             const double p[3] = {g.x[i], g.y[i], g.z[i]};
             if (g.first[i] < best && model.PointCollides(p, leftArm)) best = g.first[i];
             return false;
           }) == Visit::kNoBox;
  }
  if (walk) {
    // Points outside a box around the cylinders cannot be inside one and skip the model's test
    // (a configuration that is not a number gives no box, and every point gets the test).
    double boxMin[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, boxMax[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool boxed = true;
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, leftArm);
      for (int a = 0; a < 3; ++a) {
        const double end = cyl.start[a] + cyl.unit[a] * cyl.length;
        boxMin[a] = std::min(boxMin[a], std::min(cyl.start[a], end) - cyl.radius - 1.0);
        boxMax[a] = std::max(boxMax[a], std::max(cyl.start[a], end) + cyl.radius + 1.0);
        boxed = boxed && std::isfinite(boxMin[a]) && std::isfinite(boxMax[a]);
      }
    }
    const std::size_t count = Size();
    for (std::size_t i = 0; i < count && best == std::numeric_limits<std::size_t>::max(); ++i) {
      const double p[3] = {m_x[i], m_y[i], m_z[i]};
      const bool outside = boxed && ((p[0] < boxMin[0]) | (p[0] > boxMax[0]) | (p[1] < boxMin[1]) |
                                     (p[1] > boxMax[1]) | (p[2] < boxMin[2]) | (p[2] > boxMax[2]));
      if (!outside && model.PointCollides(p, leftArm)) best = i;
    }
  }
  std::copy(counts, counts + 6, model.m_hitCount);
  if (best == std::numeric_limits<std::size_t>::max()) return false;
  index = best;
  return true;
}

void AppendBuiltInObstacles(CObstaclePoints& points) {
  points.m_x.reserve(points.m_x.size() + kBuiltInCount);
  points.m_y.reserve(points.m_y.size() + kBuiltInCount);
  points.m_z.reserve(points.m_z.size() + kBuiltInCount);
  for (int y = -450; y < 450; y += 50) points.Append(320, y, 720);
  for (int i = 0; i < 20; ++i) {
    points.Append(100, 75, 730 + 20 * i);
    points.Append(100, -75, 730 + 20 * i);
  }
  for (int i = 0; i < 15; ++i) {
    points.Append(90, 20 * i, 1200);
    points.Append(90, -20 * i, 1200);
  }
}
