/*
 * Drives the arms through joint poses one after another: each pose is written into the target
 * angles of CKelvaraSim, committed, waited for and followed by a pause. The poses come from the
 * planner, from inverse kinematics or from a pass file. A MoverSlot on m_moving lets one move run
 * at a time; a move that finds the flag taken is refused, not queued.
 */
#include "KelvaraCore.h"
#include "ConsoleOutput.h"
#include "MoverSlot.h"

#include "InverseKinematics.h"
#include "LeftMovePlan.h"
#include "PassFile.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <chrono>
#include <cmath>
#include <cstdio>

CKelvaraCore::MoveResult CKelvaraCore::MoveLeft(int x, int y, int z, PoseList& poseListL,
                                                const std::uint32_t* seed,
                                                std::vector<std::array<double, 6>>* path) {
  // Taken before the list is cleared, so a refused move leaves poseListL as it was.
  MoverSlot slot(m_moving);
  if (!slot.Held()) {
    ConsolePrintf("another move is running: left Move ignored\n");
    return MoveResult::Busy;
  }
  CSingleConfRRT planner;
  if (seed != nullptr) InitRandom(*seed);
  poseListL.clear();

  switch (PlanLeftMove(planner, x, y, z)) {
    case LeftMovePlanResult::kNoSolution: return MoveResult::NoSolution;
    case LeftMovePlanResult::kNoPath: return MoveResult::NoPath;
    case LeftMovePlanResult::kInterrupted: return MoveResult::Interrupted;  // no poll is given
    case LeftMovePlanResult::kPlanned: break;
  }

  const double pi = std::acos(-1.0);
  const int n = static_cast<int>(planner.m_n_result.size());
  if (path != nullptr) *path = LeftMovePath(planner);
  // Runs from the last element down to 0, so element 0 is the pose the arm ends in. An empty
  // result skips the loop and counts as Done.
  for (int i = n - 1; i >= 0; --i) {
    // Cleared before the new targets go in, so that a flag left from the previous pose cannot pass
    // for this one.
    CKelvaraSim::m_Reached = false;
    for (int j = 0; j < 6; ++j) {
      const double deg = planner.m_n_result[i].pos.m_theta[j];
      // The planner's angles are degrees, the targets radians: 90 becomes about 1.5708.
      CKelvaraSim::m_TargetAngleL[j] = deg * pi / 180;
      ConsolePrintf("tmpCSingleConfRRT.m_n_result[%d].pos.m_theta[%d] = %lf\n", i, j, deg);
    }
    if (!WaitReached(CommitTargets())) return MoveResult::Interrupted;
    if (!Pause(1000)) return MoveResult::Interrupted;
  }
  return MoveResult::Done;
}

CKelvaraCore::MoveResult CKelvaraCore::MoveRight(int x, int y, int z, PoseList& poseListR) {
  MoverSlot slot(m_moving);
  if (!slot.Held()) {
    ConsolePrintf("another move is running: right Move ignored\n");
    return MoveResult::Busy;
  }
  poseListR.clear();
  float goal[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0, 0, 0};
  float q[6];
  if (!RightGoalToJoints(q, goal)) return MoveResult::NoSolution;
  Pose pose;
  for (int j = 0; j < 6; ++j) pose[j] = q[j];
  poseListR.push_back(pose);

  const double pi = std::acos(-1.0);
  for (const Pose& p : poseListR) {
    CKelvaraSim::m_Reached = false;
    for (int j = 0; j < 6; ++j) {
      CKelvaraSim::m_TargetAngleR[j] = p[j];
      ConsolePrintf("m_Kelvara.m_TargetAngleR[%d] = %lf\n", j, p[j] * 180 / pi);
    }
    ConsolePrintf("\n");
    if (!WaitReached(CommitTargets())) return MoveResult::Interrupted;
    if (!Pause(1000)) return MoveResult::Interrupted;
  }
  return MoveResult::Done;
}

// Takes no slot itself: StartPassThread holds one around the call, and a second on the same flag
// would be refused.
CKelvaraCore::PlayResult CKelvaraCore::PlayPass(const std::string& path, bool slow,
                                                PoseList& poseListL, PoseList& poseListR,
                                                std::string* why) {
  poseListL.clear();
  poseListR.clear();
  switch (ReadPassFile(path, poseListL, poseListR, why)) {
    case PassReadResult::kRead: break;
    case PassReadResult::kCannotOpen: return PlayResult::CannotOpen;
    case PassReadResult::kTooLong:
      ConsolePrintf("pass file %s has more than %zu lines: not played\n", path.c_str(),
                  kPassFileMaxLines);
      return PlayResult::TooLong;
  }
  const int dwell = slow ? 500 : 10;
  const double pi = std::acos(-1.0);
  // The left list sets the count, so poseListR must hold at least as many poses.
  for (std::size_t i = 0; i < poseListL.size(); ++i) {
    CKelvaraSim::m_Reached = false;
    for (int j = 0; j < 6; ++j) {
      CKelvaraSim::m_TargetAngleL[j] = poseListL[i][j];
      ConsolePrintf("m_Kelvara.m_TargetAngleL[%d] = %lf\n", j, poseListL[i][j] * 180 / pi);
      CKelvaraSim::m_TargetAngleR[j] = poseListR[i][j];
      ConsolePrintf("m_Kelvara.m_TargetAngleR[%d] = %lf\n", j, poseListR[i][j] * 180 / pi);
    }
    ConsolePrintf("\n");
    if (!WaitReached(CommitTargets())) return PlayResult::Interrupted;
    if (!Pause(dwell)) return PlayResult::Interrupted;
  }
  return PlayResult::Played;
}

bool CKelvaraCore::StartPassThread(const std::string& path, bool slow, PoseList& poseListL,
                                   PoseList& poseListR) {
  // Taken on the calling thread, so that a busy flag is known before anything is spawned.
  // MoverSlot cannot be copied, hence the shared pointer.
  auto slot = std::make_shared<MoverSlot>(m_moving);
  if (!slot->Held()) {
    ConsolePrintf("another move is running: pass playback ignored\n");
    return false;
  }
  // The two lists are captured by reference and must outlive the playback.
  Spawn([this, path, slow, &poseListL, &poseListR, slot]() mutable {
    PlayPass(path, slow, poseListL, poseListR);
    // Drops this closure's hold as soon as playback ends, not when the closure is destroyed;
    // mutable allows it.
    slot.reset();
  });
  return true;
}
