// The mover of safe motions: plan, shorten, time, then the servo follows the trajectory.
#include "KelvaraCore.h"
#include "ConsoleOutput.h"
#include "MoverSlot.h"

#include <cmath>

CKelvaraCore::MoveResult CKelvaraCore::Follow(bool leftArm, std::unique_ptr<FollowedTrajectory> trajectory) {
  std::atomic<const FollowedTrajectory*>& slot = leftArm ? CKelvaraSim::m_FollowL : CKelvaraSim::m_FollowR;
  // The targets move to where the trajectory starts (the arm rests there, within the band).
  double start[6] = {}, speeds[6] = {};
  trajectory->At(0.0, start, speeds);
  for (int j = 0; j < 6; ++j) (leftArm ? CKelvaraSim::m_TargetAngleL : CKelvaraSim::m_TargetAngleR)[j] = start[j];
  // The start first, then the trajectory (released), then the number of this move: a servo that
  // sees the number sees the trajectory.
  (leftArm ? CKelvaraSim::m_FollowStartL : CKelvaraSim::m_FollowStartR) = CKelvaraSim::m_SimTime.load();
  slot.store(trajectory.get(), std::memory_order_release);
  m_followed.push_back(std::move(trajectory));
  CKelvaraSim::m_Reached = false;
  const bool arrived = WaitReached(CommitTargets());
  slot.store(nullptr, std::memory_order_release);
  return arrived ? MoveResult::Done : MoveResult::Interrupted;
}

CKelvaraCore::MoveResult CKelvaraCore::MoveAlong(bool leftArm, double x, double y, double z, std::uint32_t seed,
                                                 const CObstaclePoints* obstacles, const TimingLimits& limits,
                                                 TimedMotion& motion) {
  MoverSlot slot(m_moving);
  if (!slot.Held()) {
    ConsolePrintf("another move is running: %s motion ignored\n", leftArm ? "left" : "right");
    return MoveResult::Busy;
  }
  // Both arms first hold where they are (their targets become their readings; after Start
  // they may be on their way from the initial posture): the other arm is an obstacle where it
  // stands, and the moving arm's trajectory starts at rest from its readings, inside its
  // limits or not.
  for (int j = 0; j < 6; ++j) {
    CKelvaraSim::m_TargetAngleL[j] = CKelvaraSim::m_JointAngleL[j].load();
    CKelvaraSim::m_TargetAngleR[j] = CKelvaraSim::m_JointAngleR[j].load();
  }
  CKelvaraSim::m_Reached = false;
  if (!WaitReached(CommitTargets())) return MoveResult::Interrupted;
  MotionRequest request;
  request.startSlack = 2 * std::acos(-1.0);
  request.leftArm = leftArm;
  JointVector other;
  for (int j = 0; j < 6; ++j) {
    request.start[j] = (leftArm ? CKelvaraSim::m_JointAngleL : CKelvaraSim::m_JointAngleR)[j];
    other[j] = (leftArm ? CKelvaraSim::m_JointAngleR : CKelvaraSim::m_JointAngleL)[j];
  }
  request.other = other.data();
  request.around.obstacles = obstacles;
  request.seed = seed;
  request.poll = [this] { return Poll(); };
  motion = PlanTimedMotion(request, x, y, z, limits);
  if (!motion.plan.Planned()) {
    if (motion.plan.failure == MotionFailure::kInterrupted) return MoveResult::Interrupted;
    return motion.plan.NoSolution() ? MoveResult::NoSolution : MoveResult::NoPath;
  }
  const CTimedJointPath& timed = motion.trajectory;
  ConsolePrintf("%s motion: duration %.3f s, length %.4f rad, %zu nodes\n", leftArm ? "left" : "right",
                timed.Duration(), JointPathLength(motion.shortened), motion.shortened.size());
  // The servo reads the timed path itself, at whatever moments its steps (or their parts) fall.
  auto followed = std::make_unique<FollowedTrajectory>();
  followed->duration = timed.Duration();
  followed->speedLimit = limits.velocity;
  followed->acceleration = limits.acceleration;
  followed->sample = [timed](double t, double angles[6], double speeds[6]) { timed.Sample(t, angles, speeds); };
  return Follow(leftArm, std::move(followed));
}
