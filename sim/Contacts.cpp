#include "Contacts.h"

#include "KelvaraSim.h"
#include "RobotGeometry.h"

#include <atomic>

namespace {

// The first contact's fields are written once and published by the flag
// before the counts that include it: a reader that sees a count sees it.
std::atomic<std::uint64_t> g_robotScene{0};
std::atomic<std::uint64_t> g_armArm{0};
Shared<double> g_firstTime{0.0};
Shared<int> g_firstBodies[2];
std::atomic<bool> g_firstKnown{false};

// Whether the engine finds the two geoms touching; one contact point is all
// it is asked for, and no joint is made of it.
bool Touching(dGeomID a, dGeomID b) {
  dContactGeom contact;
  return dCollide(a, b, 1, &contact, sizeof contact) > 0;
}

void NearObstacle(void* touching, dGeomID link, dGeomID obstacle) {
  bool& found = *static_cast<bool*>(touching);
  if (!found) found = Touching(link, obstacle);
}

bool BoundsOverlap(const dReal a[6], const dReal b[6]) {
  for (int axis = 0; axis < 3; ++axis)
    if (a[2 * axis] > b[2 * axis + 1] || b[2 * axis] > a[2 * axis + 1]) return false;
  return true;
}

}  // namespace

std::string ContactBodyName(int body) {
  if (body == kObstacleBody) return "the scene";
  if (body == kTorsoBody) return "the torso";
  if (body <= kHeadBody && body > kHeadBody - 4) return kHeadPartName[kHeadBody - body];
  return ArmBodyName(body < 8, body % 8);
}

bool CountsWithObstacles(int link) { return link != 0; }

bool CountsBetweenArms(int leftLink, int rightLink) { return leftLink != 0 || rightLink != 0; }

bool CountsWithTorsoAndHead(int link) { return link != 0; }

ContactReport CurrentContacts() {
  ContactReport r;
  r.robotScene = g_robotScene.load(std::memory_order_acquire);
  r.armArm = g_armArm.load(std::memory_order_acquire);
  r.any = g_firstKnown.load(std::memory_order_acquire);
  if (r.any) {
    r.firstTime = g_firstTime;
    r.firstBodies[0] = g_firstBodies[0];
    r.firstBodies[1] = g_firstBodies[1];
  }
  return r;
}

std::string FirstContactText(const ContactReport& report) {
  return ContactBodyName(report.firstBodies[0]) + " with " + ContactBodyName(report.firstBodies[1]);
}

void CKelvaraSim::ResetContacts() {
  g_robotScene.store(0, std::memory_order_relaxed);
  g_armArm.store(0, std::memory_order_relaxed);
  g_firstKnown.store(false, std::memory_order_relaxed);
}

void CKelvaraSim::MonitorContacts() {
  std::uint64_t robotScene = 0, armArm = 0;
  int first[2] = {0, 0};
  bool found = false;
  auto count = [&](std::uint64_t& counter, int a, int b) {
    ++counter;
    if (!found) {
      first[0] = a;
      first[1] = b;
      found = true;
    }
  };
  if (m_ObstacleSpace != nullptr) {
    for (int arm = 0; arm < 2; ++arm) {
      const SimObject* links = arm == 0 ? m_LinkL : m_LinkR;
      for (int k = 0; k < kArmJoints; ++k) {
        if (!CountsWithObstacles(k)) continue;
        bool touching = false;
        dSpaceCollide2(links[k].geom, reinterpret_cast<dGeomID>(m_ObstacleSpace), &touching,
                       &NearObstacle);
        if (touching) count(robotScene, 8 * arm + k, kObstacleBody);
      }
    }
  }
  // Each link's bounds once, then only pairs whose bounds meet are tested.
  dReal boundsL[kArmJoints][6], boundsR[kArmJoints][6];
  for (int k = 0; k < kArmJoints; ++k) {
    dGeomGetAABB(m_LinkL[k].geom, boundsL[k]);
    dGeomGetAABB(m_LinkR[k].geom, boundsR[k]);
  }
  for (int i = 0; i < kArmJoints; ++i) {
    for (int j = 0; j < kArmJoints; ++j) {
      if (CountsBetweenArms(i, j) && BoundsOverlap(boundsL[i], boundsR[j]) &&
          Touching(m_LinkL[i].geom, m_LinkR[j].geom))
        count(armArm, i, 8 + j);
    }
  }
  // Each arm against the robot's own standing parts: the torso and the head's parts (geoms of the
  // monitor's alone).
  struct Part {
    dGeomID geom;
    int body;
    dReal bounds[6];
  };
  Part parts[5] = {{m_Torso.geom, kTorsoBody, {}}};
  for (int h = 0; h < 4; ++h) parts[1 + h] = {m_Head[h].geom, kHeadBody - h, {}};
  for (Part& part : parts) dGeomGetAABB(part.geom, part.bounds);
  for (int arm = 0; arm < 2; ++arm) {
    const SimObject* links = arm == 0 ? m_LinkL : m_LinkR;
    const dReal(*bounds)[6] = arm == 0 ? boundsL : boundsR;
    for (int k = 0; k < kArmJoints; ++k) {
      if (!CountsWithTorsoAndHead(k)) continue;
      for (const Part& part : parts)
        if (BoundsOverlap(bounds[k], part.bounds) && Touching(links[k].geom, part.geom))
          count(armArm, 8 * arm + k, part.body);
    }
  }
  if (!found) return;
  if (!g_firstKnown.load(std::memory_order_relaxed)) {
    g_firstTime = m_SimTime.load();
    g_firstBodies[0] = first[0];
    g_firstBodies[1] = first[1];
    g_firstKnown.store(true, std::memory_order_release);
  }
  g_robotScene.fetch_add(robotScene, std::memory_order_release);
  g_armArm.fetch_add(armArm, std::memory_order_release);
}
