/*
 * Draws the robot, the obstacle cubes and the scene's boxes through drawstuff, inside the viewer's
 * step callback. Bodies supply the poses at each call, while sizes come from the stored
 * dimensions. Colour is drawstuff state that lasts until the next dsSetColor, so it is set before
 * the shapes it applies to.
 */
#include "KelvaraSim.h"
#include "RobotModel.h"

#include <algorithm>
#include <cmath>

namespace {

void DrawBox(const SimObject& o, double lx, double ly, double lz) {
  const double sides[3] = {lx, ly, lz};
  dsDrawBoxD(dBodyGetPosition(o.body), dBodyGetRotation(o.body), sides);
}

void DrawSphere(const SimObject& o) {
  dsDrawSphereD(dBodyGetPosition(o.body), dBodyGetRotation(o.body), static_cast<float>(o.r));
}

void DrawLink(const SimObject& link, int k) {
  dsDrawCapsuleD(dBodyGetPosition(link.body), dBodyGetRotation(link.body),
                 static_cast<float>(ArmLinkShape(k).length), static_cast<float>(ArmLinkShape(k).radius));
}

}  // namespace

void CKelvaraSim::DrawRobot() {
  dsSetColor(0, 0, 1);
  DrawBox(m_Head[0], m_Head[0].lx, m_Head[0].ly, m_Head[0].lz);
  dsSetColor(1, 1, 1);
  DrawBox(m_Head[1], m_Head[1].lx, m_Head[1].ly, m_Head[1].lz);
  dsSetColor(1, 1, 1);
  DrawSphere(m_Head[2]);
  DrawSphere(m_Head[3]);
  // The torso keeps its depth in r and its height in l, so its width is drawn as twice the depth.
  DrawBox(m_Torso, m_Torso.r, 2 * m_Torso.r, m_Torso.l);
  for (int k = 0; k < kArmJoints; ++k) {
    dsSetColor(1, 1, 1);
    DrawLink(m_LinkL[k], k);
    DrawLink(m_LinkR[k], k);
  }
}

void CKelvaraSim::DrawObstacles() {
  dsSetColor(1.0f, 0.2f, 0.0f);
  for (const SimObject& cube : m_Obstacles)
    if (cube.body) DrawBox(cube, cube.lx, cube.ly, cube.lz);
  // The scene's boxes lighter the higher they stand, so that a box's top
  // stands out from the table it stands on.
  static const dMatrix3 kUnturned = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (const SceneBox& box : m_Scene) {
    low = std::min(low, box.centre[2]);
    high = std::max(high, box.centre[2]);
  }
  for (const SceneBox& box : m_Scene) {
    // Equal heights, or a single box, give 0 instead of dividing by zero. Centres at 0.4, 0.6 and
    // 0.8 m give the middle box 0.5, hence colour (0.675, 0.535, 0.4).
    const float t = high > low ? static_cast<float>((box.centre[2] - low) / (high - low)) : 0.0f;
    dsSetColor(0.45f + 0.45f * t, 0.32f + 0.43f * t, 0.2f + 0.4f * t);
    dsDrawBoxD(box.centre, kUnturned, box.sides);
  }
}
