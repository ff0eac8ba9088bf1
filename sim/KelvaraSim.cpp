/*
 * Sets up the physics engine, the world with its ground plane and the viewer's callback table, and
 * releases them in the destructor. The handles are class-wide, so a second live object would
 * overwrite the first one's. Engine data belongs to the calling thread, so construction and
 * destruction must happen on the same thread.
 */
#include "KelvaraSim.h"

#include "RobotModel.h"

#include <mutex>

namespace {
std::once_flag g_odeInit;
void DoNothingCommand(int) {}
void DoNothing() {}
}  // namespace

CKelvaraSim::CKelvaraSim() {
  // Manual clean-up, so that each simulation thread can release its
  // engine data when its run ends.
  std::call_once(g_odeInit, [] { dInitODE2(dInitFlagManualThreadCleanup); });
  dAllocateODEDataForThread(dAllocateMaskAll);

  m_Fn.version = DS_VERSION;
  m_Fn.start = &CKelvaraSim::StartCallback;
  m_Fn.step = &CKelvaraSim::StepCallback;
  m_Fn.command = &DoNothingCommand;
  m_Fn.stop = &DoNothing;
  m_Fn.path_to_textures = "textures";

  m_World = dWorldCreate();
  m_Space = dHashSpaceCreate(nullptr);
  // Needed because the engine was initialised with manual thread clean-up.
  dSpaceSetManualCleanup(m_Space, 1);
  m_Ground = dCreatePlane(m_Space, 0, 0, 1, 0);

  dWorldSetGravity(m_World, 0, 0, -9.8);
  dWorldSetContactMaxCorrectingVel(m_World, 0.0001);
  dWorldSetContactSurfaceLayer(m_World, 0.00001);

  for (int i = 0; i < kArmJoints; ++i) {
    for (SimObject* link : {&m_LinkL[i], &m_LinkR[i]}) {
      link->lx = link->ly = link->lz = 0;
      link->theta = 0;
    }
    m_JointVelL[i] = 0;
    m_JointVelR[i] = 0;
    m_TargetAngleL[i] = 0;
    m_TargetAngleR[i] = 0;
  }
  m_Reached = false;
  m_Manual = true;
  m_GUI = true;
  m_Torso.l = kTorsoHeight;
  m_Torso.r = kTorsoDepth;
  m_Torso.m = kTorsoMass;
  m_StepSize = 0.01;
}

CKelvaraSim::~CKelvaraSim() {
  // The ground goes before its space, which would otherwise destroy it too; the thread's data goes
  // last.
  dGeomDestroy(m_Ground);
  dSpaceDestroy(m_Space);
  dWorldDestroy(m_World);
  m_Ground = nullptr;
  m_Space = nullptr;
  m_World = nullptr;
  dCleanupODEAllDataForThread();
}
