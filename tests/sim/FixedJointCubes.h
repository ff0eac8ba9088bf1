#pragma once

#include "KelvaraSim.h"

// The way the obstacle cubes were once held in place: each enabled and pinned
// to the static world by a fixed joint of its own. Kept for comparison only.
inline void PinCubesWithFixedJoints() {
  for (SimObject& cube : CKelvaraSim::m_Obstacles) {
    if (cube.body == nullptr || cube.joint != nullptr) continue;
    dBodyEnable(cube.body);
    cube.joint = dJointCreateFixed(CKelvaraSim::m_World, nullptr);
    dJointAttach(cube.joint, cube.body, nullptr);
    dJointSetFixed(cube.joint);
  }
}
