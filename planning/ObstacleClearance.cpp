#include "ObstaclePoints.h"

#include "AxisStretch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Distance from the solid cylinder (start, unit axis, length, radius) to the point at d from its
// start: 0 inside or on it.
inline double CylinderDistance(double along, double offAxisSq, double length, double radius) {
  const double axial = along < 0.0 ? -along : (along > length ? along - length : 0.0);
  const double offAxis = std::sqrt(std::max(0.0, offAxisSq));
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
  if (!(axial < best)) return;
  const double reach = cyl.radius + best;
  if (!(offAxisSq < reach * reach)) return;
  best = std::min(best, CylinderDistance(along, offAxisSq, cyl.length, cyl.radius));
}

}  // namespace

double CObstaclePoints::Clearance(const CArmCollisionModel::CylinderGeometry& cyl, double cap) const {
  for (double v : {cyl.start[0], cyl.start[1], cyl.start[2], cyl.unit[0], cyl.unit[1], cyl.unit[2]})
    if (!std::isfinite(v)) return 0.0;
  if (!HasIndex()) {
    double best = cap;
    const std::size_t count = Size();
    for (std::size_t i = 0; i < count; ++i) VisitPoint(cyl, m_x[i], m_y[i], m_z[i], best);
    return best;
  }
  double best = GridClearance(m_grid, cyl, cap);
  if (m_far.x.empty() && m_beyond.empty()) return best;
  // The points beyond the arms' reach box count once the question reaches past it.
  bool past = false;
  for (int a = 0; a < 3; ++a) {
    const double end = cyl.start[a] + cyl.unit[a] * cyl.length;
    const double reach = cyl.radius + best + 1.0;
    past = past || std::min(cyl.start[a], end) - reach < m_reachMin[a] ||
           std::max(cyl.start[a], end) + reach > m_reachMax[a];
  }
  if (!past) return best;
  best = GridClearance(m_far, cyl, best);
  for (std::size_t i : m_beyond) VisitPoint(cyl, m_x[i], m_y[i], m_z[i], best);
  return best;
}

double CObstaclePoints::GridClearance(const Grid& g, const CArmCollisionModel::CylinderGeometry& cyl, double best) {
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
  const double halfDiagonal = 0.5 * std::sqrt(3.0) * g.cell * (1.0 + 1e-9);
  for (int iz = first[2]; iz <= last[2]; ++iz) {
    const double zLo = g.origin[2] + iz * g.cell;
    for (int iy = first[1]; iy <= last[1]; ++iy) {
      const std::size_t rowIndex = static_cast<std::size_t>(iz) * g.dims[1] + iy;
      if (!g.rowUsed[rowIndex]) continue;
      // Where along the axis a point of this row can lie within the radius and the best
      // distance so far, and so which stretch of the row's cells can hold one.
      const double reach = cyl.radius + best + 1e-6;
      const double yLo = g.origin[1] + iy * g.cell;
      double from = -best, to = cyl.length + best;
      if (!AxisStretch(c2, u2, zLo - reach, zLo + g.cell + reach, from, to)) continue;
      if (!AxisStretch(c1, u1, yLo - reach, yLo + g.cell + reach, from, to)) continue;
      const double xa = c0 + u0 * from, xb = c0 + u0 * to;
      const double fx = std::floor((std::min(xa, xb) - reach - g.origin[0]) * g.inverseCell);
      const double lx = std::floor((std::max(xa, xb) + reach - g.origin[0]) * g.inverseCell);
      if (lx < first[0] || fx > last[0]) continue;
      const std::size_t row = rowIndex * g.dims[0];
      const int cx0 = static_cast<int>(std::max<double>(fx, first[0]));
      const int cx1 = static_cast<int>(std::min<double>(lx, last[0]));
      const double cy = yLo + 0.5 * g.cell, cz = zLo + 0.5 * g.cell;
      for (int ix = cx0; ix <= cx1; ++ix) {
        const std::size_t begin = g.cellBegin[row + ix], end = g.cellBegin[row + ix + 1];
        if (begin == end) continue;
        // No point of a cell is nearer the cylinder than its centre less half its diagonal.
        const double dx = g.origin[0] + (ix + 0.5) * g.cell - c0, dy = cy - c1, dz = cz - c2;
        const double along = u0 * dx + u1 * dy + u2 * dz;
        if (CylinderDistance(along, dx * dx + dy * dy + dz * dz - along * along, cyl.length, cyl.radius) -
                halfDiagonal >=
            best)
          continue;
        for (std::size_t i = begin; i < end; ++i) VisitPoint(cyl, g.x[i], g.y[i], g.z[i], best);
      }
    }
  }
  return best;
}
