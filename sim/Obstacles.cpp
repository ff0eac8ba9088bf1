#include "KelvaraSim.h"
#include "ConsoleOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace {

// The engine aborts the process on a mass that is not positive or on an
// inertia that is not positive definite, so such a cube gets no body.
bool IsBuildable(const SimObject& cube) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  return positive(cube.lx) && positive(cube.ly) && positive(cube.lz) && positive(cube.m) &&
         std::isfinite(cube.x) && std::isfinite(cube.y) && std::isfinite(cube.z);
}

// The union of the boxes as fewer boxes: along each axis in turn, boxes
// equal in the other two axes whose extents overlap or touch along it become
// one. Bounds are taken to the nanometre, so that rounding neither splits a
// row nor joins boxes apart. The built-in cubes overlap in columns, a bar and
// a row: their 318 become 4 (measured: the whole monitor then costs about 1%
// of a step, against 4% with a geom per cube).
std::vector<SceneBox> MergeBoxes(const std::vector<SceneBox>& boxes) {
  constexpr double kNanometres = 1e9, kFarthest = 1e6;  // per m; m
  using Bounds = std::array<std::int64_t, 6>;          // lo x, y, z, hi x, y, z
  std::vector<Bounds> all;
  std::vector<SceneBox> out;
  for (const SceneBox& b : boxes) {
    Bounds n;
    bool near = true;
    for (int a = 0; a < 3; ++a) {
      const double lo = b.centre[a] - b.sides[a] / 2, hi = b.centre[a] + b.sides[a] / 2;
      near = near && std::fabs(lo) < kFarthest && std::fabs(hi) < kFarthest;
      n[a] = std::llround(lo * kNanometres);
      n[3 + a] = std::llround(hi * kNanometres);
    }
    if (near)
      all.push_back(n);
    else
      out.push_back(b);  // too far for the nanometre grid: kept as it is
  }
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    auto key = [&](const Bounds& b) { return std::make_tuple(b[u], b[3 + u], b[v], b[3 + v], b[axis]); };
    std::sort(all.begin(), all.end(), [&](const Bounds& a, const Bounds& b) { return key(a) < key(b); });
    std::vector<Bounds> merged;
    for (const Bounds& b : all) {
      if (!merged.empty()) {
        Bounds& last = merged.back();
        if (last[u] == b[u] && last[3 + u] == b[3 + u] && last[v] == b[v] && last[3 + v] == b[3 + v] &&
            b[axis] <= last[3 + axis]) {
          last[3 + axis] = std::max(last[3 + axis], b[3 + axis]);
          continue;
        }
      }
      merged.push_back(b);
    }
    all.swap(merged);
  }
  for (const Bounds& b : all) {
    SceneBox box;
    for (int a = 0; a < 3; ++a) {
      box.centre[a] = (static_cast<double>(b[a]) + static_cast<double>(b[3 + a])) / 2 / kNanometres;
      box.sides[a] = static_cast<double>(b[3 + a] - b[a]) / kNanometres;
    }
    out.push_back(box);
  }
  return out;
}

// A quadtree over the boxes' extent: each link is tested only against the
// boxes in the blocks it reaches.
dSpaceID MakeObstacleSpace(const std::vector<SceneBox>& boxes) {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const SceneBox& box : boxes) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], box.centre[a] - box.sides[a] / 2);
      hi[a] = std::max(hi[a], box.centre[a] + box.sides[a] / 2);
    }
  }
  if (boxes.empty()) return dSimpleSpaceCreate(nullptr);
  dVector3 centre, extents;
  for (int a = 0; a < 3; ++a) {
    centre[a] = (lo[a] + hi[a]) / 2;
    extents[a] = (hi[a] - lo[a]) / 2;
  }
  return dQuadTreeSpaceCreate(nullptr, centre, extents, 5);
}

}  // namespace

void CKelvaraSim::MakeObstacles() {
  std::size_t skipped = 0;
  std::vector<SceneBox> cubes;
  for (SimObject& cube : m_Obstacles) {
    if (!IsBuildable(cube)) {
      ++skipped;
      continue;
    }
    cube.body = dBodyCreate(m_World);
    dMass mass;
    dMassSetBoxTotal(&mass, cube.m, cube.lx, cube.ly, cube.lz);
    dBodySetMass(cube.body, &mass);
    dBodySetPosition(cube.body, cube.x, cube.y, cube.z);
    // Held where it was put, although gravity acts on it: a disabled body
    // with no joint is left out of every step, where a fixed joint per cube
    // made the solver work on one more island each (measured: a step of a
    // session costs about a third as much; a kinematic body costs more).
    dBodyDisable(cube.body);
    cubes.push_back({{cube.x, cube.y, cube.z}, {cube.lx, cube.ly, cube.lz}});
  }
  if (skipped > 0) {
    ConsolePrintf("%zu obstacle cube(s) with a size, mass or position that is not a positive finite "
           "number were left out\n",
           skipped);
    fflush(stdout);
  }

  // The monitor's copy of the obstacles: static geoms, so the bodies' motion
  // is the engine's alone. Made afresh when this is called again in a run.
  DestroyObstacleGeometry();
  std::vector<SceneBox> boxes = MergeBoxes(cubes);
  boxes.insert(boxes.end(), m_Scene.begin(), m_Scene.end());
  m_ObstacleSpace = MakeObstacleSpace(boxes);
  dSpaceSetManualCleanup(m_ObstacleSpace, 1);
  // Each box goes into the space where it stands: a geom made in the space
  // would start in the quadtree's root block and be moved down at the first
  // collision test, which searches the root's list for it (quadratic in the
  // number of boxes: 80,000 scattered points cost over a minute).
  for (const SceneBox& box : boxes) {
    dGeomID geom = dCreateBox(nullptr, box.sides[0], box.sides[1], box.sides[2]);
    dGeomSetPosition(geom, box.centre[0], box.centre[1], box.centre[2]);
    dReal bounds[6];
    dGeomGetAABB(geom, bounds);
    dSpaceAdd(m_ObstacleSpace, geom);
    m_ObstacleGeoms.push_back(geom);
  }
  // The space lists every new geom as moved until its first test; a geom
  // destroyed before then would be searched for in that list.
  dSpaceClean(m_ObstacleSpace);
}

void CKelvaraSim::DestroyObstacleGeometry() {
  // Newest first: a block of the quadtree lists its geoms newest first and
  // searches the list for the one removed, so this order finds each at once.
  for (auto geom = m_ObstacleGeoms.rbegin(); geom != m_ObstacleGeoms.rend(); ++geom) dGeomDestroy(*geom);
  m_ObstacleGeoms.clear();
  if (m_ObstacleSpace) dSpaceDestroy(m_ObstacleSpace);
  m_ObstacleSpace = nullptr;
}
