#include "Scene.h"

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

std::vector<SceneBox> SceneBoxesFromPoints(const double* x, const double* y, const double* z,
                                           std::size_t count, std::size_t& leftOut, double cellMm) {
  leftOut = 0;
  std::vector<Cell> cells;
  cells.reserve(count);
  double origin[3] = {};
  bool haveOrigin = false;
  for (std::size_t i = 0; i < count; ++i) {
    const double p[3] = {x[i], y[i], z[i]};
    if (!(std::fabs(p[0]) <= kSceneReachMm && std::fabs(p[1]) <= kSceneReachMm &&
          std::fabs(p[2]) <= kSceneReachMm)) {
      ++leftOut;
      continue;
    }
    if (!haveOrigin) {
      for (int a = 0; a < 3; ++a) origin[a] = p[a] - cellMm / 2;
      haveOrigin = true;
    }
    Cell c;
    for (int a = 0; a < 3; ++a)
      c[2 - a] = static_cast<std::int32_t>(std::floor((p[a] - origin[a]) / cellMm));
    cells.push_back(c);
  }
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());

  // Runs along x, then rectangles within each layer, then boxes across layers.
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

  std::vector<SceneBox> out;
  out.reserve(boxes.size());
  for (const CellBox& b : boxes) {
    const std::int32_t lo[3] = {b.x0, b.y0, b.z0}, hi[3] = {b.x1, b.y1, b.z1};
    SceneBox box{};
    for (int a = 0; a < 3; ++a) {
      const double n = static_cast<double>(hi[a]) - lo[a] + 1;
      box.centre[a] = (origin[a] + (static_cast<double>(lo[a]) + n / 2) * cellMm) / 1000;
      box.sides[a] = n * cellMm / 1000;
    }
    out.push_back(box);
  }
  return out;
}
