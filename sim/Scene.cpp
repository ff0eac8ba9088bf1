#include "Scene.h"

#include "ObstacleReach.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

namespace {

using Cell = std::array<std::int32_t, 3>;  // z, y, x: sorted layer by layer, row by row

// Cells [x0, x1] x [y0, y1] x [z0, z1], every bound included.
struct CellBox {
  std::int32_t x0, x1, y0, y1, z0, z1;
};

// The runs of one row merged with the rectangles that ended in the row
// before: a run that spans exactly a rectangle's x extent grows it by a row.
void MergeRow(std::vector<CellBox>& rects, std::vector<std::size_t>& open,
              const std::vector<CellBox>& runs) {
  std::vector<std::size_t> next;
  std::size_t p = 0;
  for (const CellBox& run : runs) {
    while (p < open.size() && rects[open[p]].x0 < run.x0) ++p;
    if (p < open.size() && rects[open[p]].x0 == run.x0 && rects[open[p]].x1 == run.x1 &&
        rects[open[p]].y1 + 1 == run.y0) {
      rects[open[p]].y1 = run.y0;
      next.push_back(open[p]);
    } else {
      next.push_back(rects.size());
      rects.push_back(run);
    }
  }
  open.swap(next);
}

}  // namespace

namespace {

// The cells of one group (points that share their place within a cell), merged into boxes of
// whole cells: runs of cells along x, then equal runs of neighbouring rows (y), then equal
// rectangles of neighbouring layers (z). `cells` sorted, without repeats.
std::vector<CellBox> MergeCells(const std::vector<Cell>& cells) {
  std::vector<CellBox> rects;  // every layer's rectangles, layer by layer
  std::vector<std::size_t> open;
  std::vector<CellBox> row;
  auto flushRow = [&] {
    MergeRow(rects, open, row);
    row.clear();
  };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const bool sameRow = i > 0 && cells[i - 1][0] == c[0] && cells[i - 1][1] == c[1];
    if (!sameRow) {
      if (!row.empty()) flushRow();
      // A new layer, or a gap of rows: nothing of the rows before can grow.
      if (i > 0 && (cells[i - 1][0] != c[0] || cells[i - 1][1] + 1 != c[1])) open.clear();
    }
    if (sameRow && row.back().x1 + 1 == c[2]) {
      row.back().x1 = c[2];
    } else {
      row.push_back({c[2], c[2], c[1], c[1], c[0], c[0]});
    }
  }
  if (!row.empty()) flushRow();

  std::vector<CellBox> boxes;
  std::map<std::array<std::int32_t, 4>, std::size_t> previousLayer, thisLayer;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const CellBox& r = rects[i];
    if (i > 0 && rects[i - 1].z0 != r.z0) {
      const bool adjacent = rects[i - 1].z0 + 1 == r.z0;
      previousLayer.swap(thisLayer);
      thisLayer.clear();
      if (!adjacent) previousLayer.clear();
    }
    const std::array<std::int32_t, 4> key = {r.x0, r.x1, r.y0, r.y1};
    const auto below = previousLayer.find(key);
    if (below != previousLayer.end()) {
      boxes[below->second].z1 = r.z0;
      thisLayer[key] = below->second;
    } else {
      thisLayer[key] = boxes.size();
      boxes.push_back(r);
    }
  }
  return boxes;
}

// Whether every point of the box lies within `reach` of one of the points: the box within one
// point's ball (its farthest corner near enough), or else each of its eight halves, down to
// `depth` halvings.
bool Covered(const double lo[3], const double hi[3], const std::vector<std::array<double, 3>>& points, double reach,
             int depth) {
  for (const auto& p : points) {
    double far = 0;
    for (int a = 0; a < 3; ++a) {
      const double d = std::max(p[a] - lo[a], hi[a] - p[a]);
      far += d * d;
    }
    if (far <= reach * reach) return true;
  }
  if (depth == 0) return false;
  for (int octant = 0; octant < 8; ++octant) {
    double l[3], h[3];
    for (int a = 0; a < 3; ++a) {
      const double mid = (lo[a] + hi[a]) / 2;
      const bool upper = (octant >> a) & 1;
      l[a] = upper ? mid : lo[a];
      h[a] = upper ? hi[a] : mid;
    }
    if (!Covered(l, h, points, reach, depth - 1)) return false;
  }
  return true;
}

// A point's place within its cell of the grid anchored at the robot frame's origin, per axis in
// steps of kPlaceStepMm: points with the same place lie on one grid whose cells are centred on
// them.
using Place = std::array<std::int64_t, 3>;
constexpr double kPlaceStepMm = 1e-6;

// The boxes of a grid's occupied cells (`cells` sorted, without repeats), cell (0, 0, 0) centred
// on `centre` (mm).
void AppendBoxes(const std::vector<Cell>& cells, const double centre[3], double cellMm, std::vector<SceneBox>& out) {
  for (const CellBox& b : MergeCells(cells)) {
    const std::int32_t lo[3] = {b.x0, b.y0, b.z0}, hi[3] = {b.x1, b.y1, b.z1};
    SceneBox box{};
    for (int a = 0; a < 3; ++a) {
      const double n = static_cast<double>(hi[a]) - lo[a] + 1;
      const double mid = (static_cast<double>(lo[a]) + static_cast<double>(hi[a])) / 2;
      box.centre[a] = (centre[a] + mid * cellMm) / 1000;
      box.sides[a] = n * cellMm / 1000;
    }
    out.push_back(box);
  }
}

}  // namespace

std::vector<SceneBox> SceneBoxesFromPoints(const double* x, const double* y, const double* z,
                                           std::size_t count, std::size_t& leftOut, double cellMm) {
  leftOut = 0;
  // The grid whose cell (0, 0, 0) is centred on the first point kept; each point in its cell.
  std::vector<std::pair<Cell, std::size_t>> inCell;
  inCell.reserve(count);
  double first[3] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const double p[3] = {x[i], y[i], z[i]};
    if (!(std::fabs(p[0]) <= kSceneReachMm && std::fabs(p[1]) <= kSceneReachMm &&
          std::fabs(p[2]) <= kSceneReachMm)) {
      ++leftOut;
      continue;
    }
    if (inCell.empty()) std::copy(p, p + 3, first);
    Cell c;
    for (int a = 0; a < 3; ++a)
      c[2 - a] = static_cast<std::int32_t>(std::floor((p[a] - first[a]) / cellMm + 0.5));
    inCell.push_back({c, i});
  }
  std::sort(inCell.begin(), inCell.end());

  // A cell of that grid stands in the world when its points reach all of it; the points of the
  // other cells get cells centred on themselves.
  const double half = cellMm / 2;
  std::vector<Cell> covered;
  std::vector<std::pair<Place, Cell>> loose;
  std::vector<std::array<double, 3>> points;
  const std::int64_t steps = std::llround(cellMm / kPlaceStepMm);
  for (std::size_t from = 0; from < inCell.size();) {
    const Cell c = inCell[from].first;
    std::size_t to = from;
    points.clear();
    for (; to < inCell.size() && inCell[to].first == c; ++to) {
      const std::size_t i = inCell[to].second;
      points.push_back({x[i], y[i], z[i]});
    }
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      const double centre = first[a] + c[2 - a] * cellMm;
      lo[a] = centre - half;
      hi[a] = centre + half;
    }
    if (Covered(lo, hi, points, kObstaclePointReachMm, 2)) {
      covered.push_back(c);
    } else {
      for (const auto& p : points) {
        Place place;
        Cell own;
        for (int a = 0; a < 3; ++a) {
          const double cellOf = std::floor(p[a] / cellMm);
          std::int64_t at = std::llround((p[a] - cellOf * cellMm) / kPlaceStepMm);
          std::int64_t index = static_cast<std::int64_t>(cellOf);
          if (at >= steps) {  // rounded up to the next cell's start
            at -= steps;
            ++index;
          }
          place[a] = at;
          own[2 - a] = static_cast<std::int32_t>(index);
        }
        loose.push_back({place, own});
      }
    }
    from = to;
  }

  std::vector<SceneBox> out;
  AppendBoxes(covered, first, cellMm, out);
  std::sort(loose.begin(), loose.end());
  loose.erase(std::unique(loose.begin(), loose.end()), loose.end());
  std::vector<Cell> cells;
  for (std::size_t from = 0; from < loose.size();) {
    std::size_t to = from;
    cells.clear();
    for (; to < loose.size() && loose[to].first == loose[from].first; ++to) cells.push_back(loose[to].second);
    double centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = static_cast<double>(loose[from].first[a]) * kPlaceStepMm;
    AppendBoxes(cells, centre, cellMm, out);
    from = to;
  }
  return out;
}
