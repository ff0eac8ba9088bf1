#include "KelvaraSim.h"
#include "ConsoleOutput.h"

#include <cmath>
#include <cstdio>

namespace {

// The engine aborts the process on a mass that is not positive or on an
// inertia that is not positive definite, so such a cube gets no body.
bool IsBuildable(const SimObject& cube) {
  auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  return positive(cube.lx) && positive(cube.ly) && positive(cube.lz) && positive(cube.m) &&
         std::isfinite(cube.x) && std::isfinite(cube.y) && std::isfinite(cube.z);
}

}  // namespace

void CKelvaraSim::MakeObstacles() {
  m_ObstacleSpace = dHashSpaceCreate(nullptr);
  dSpaceSetManualCleanup(m_ObstacleSpace, 1);
  std::size_t skipped = 0;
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
    // The monitor's copy: static, so the body's motion is the engine's alone.
    cube.geom = dCreateBox(m_ObstacleSpace, cube.lx, cube.ly, cube.lz);
    dGeomSetPosition(cube.geom, cube.x, cube.y, cube.z);
  }
  m_SceneGeoms.clear();
  m_SceneGeoms.reserve(m_Scene.size());
  for (const SceneBox& box : m_Scene) {
    dGeomID geom = dCreateBox(m_ObstacleSpace, box.sides[0], box.sides[1], box.sides[2]);
    dGeomSetPosition(geom, box.centre[0], box.centre[1], box.centre[2]);
    m_SceneGeoms.push_back(geom);
  }
  if (skipped > 0) {
    ConsolePrintf("%zu obstacle cube(s) with a size, mass or position that is not a positive finite "
           "number were left out\n",
           skipped);
    fflush(stdout);
  }
}
