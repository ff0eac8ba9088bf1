// The mover of safe motions: plan, shorten, time, then the servo follows the trajectory.
#include "KelvaraCore.h"
#include "ConsoleOutput.h"
#include "MoverSlot.h"

#include <cmath>

CKelvaraCore::MoveResult CKelvaraCore::Follow(std::unique_ptr<FollowedTrajectory> left,
                                              std::unique_ptr<FollowedTrajectory> right) {
  std::unique_ptr<FollowedTrajectory>* trajectories[2] = {&left, &right};
  const double now = CKelvaraSim::m_SimTime.load();
  for (int arm = 0; arm < 2; ++arm) {
    std::unique_ptr<FollowedTrajectory>& trajectory = *trajectories[arm];
    if (!trajectory) continue;
    // The targets move to where the trajectory starts (the arm rests there, within the band).
    double start[6] = {}, speeds[6] = {};
    trajectory->At(0.0, start, speeds);
    for (int j = 0; j < 6; ++j) (arm == 0 ? CKelvaraSim::m_TargetAngleL : CKelvaraSim::m_TargetAngleR)[j] = start[j];
    // The start first, then the trajectory (released), then the number of this move: a servo that
    // sees the number sees the trajectory. Both arms start at the same moment.
    (arm == 0 ? CKelvaraSim::m_FollowStartL : CKelvaraSim::m_FollowStartR) = now;
    (arm == 0 ? CKelvaraSim::m_FollowL : CKelvaraSim::m_FollowR).store(trajectory.get(), std::memory_order_release);
  }
  CKelvaraSim::m_Reached = false;
  const bool arrived = WaitReached(CommitTargets());
  for (int arm = 0; arm < 2; ++arm) {
    if (!*trajectories[arm]) continue;
    (arm == 0 ? CKelvaraSim::m_FollowL : CKelvaraSim::m_FollowR).store(nullptr, std::memory_order_release);
    m_followed.push_back(std::move(*trajectories[arm]));
  }
  return arrived ? MoveResult::Done : MoveResult::Interrupted;
}

namespace {

// One arm's part of a timed path, for the servo.
template <std::size_t N>
std::unique_ptr<FollowedTrajectory> Followed(const CTimedPath<N>& timed, int offset, const TimingLimits& limits) {
  auto followed = std::make_unique<FollowedTrajectory>();
  followed->duration = timed.Duration();
  followed->speedLimit = limits.velocity;
  followed->acceleration = limits.acceleration;
  // The servo reads the timed path itself, at whatever moments its steps (or their parts) fall.
  followed->sample = [timed, offset](double t, double angles[6], double speeds[6]) {
    double q[N], qd[N];
    timed.Sample(t, q, qd);
    for (int j = 0; j < 6; ++j) {
      angles[j] = q[offset + j];
      speeds[j] = qd[offset + j];
    }
  };
  return followed;
}

}  // namespace

CKelvaraCore::MoveResult CKelvaraCore::MoveTo(const MoveOrder& order, MoveOutcome& outcome) {
  const bool both = order.arms == MoveOrder::Arms::kBoth;
  const bool leftArm = order.arms != MoveOrder::Arms::kRight;
  MoverSlot slot(m_moving);
  if (!slot.Held()) {
    ConsolePrintf("another move is running: %s motion ignored\n", both ? "both arms'" : leftArm ? "left" : "right");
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
  JointVector readings[2];
  for (int j = 0; j < 6; ++j) {
    readings[0][j] = CKelvaraSim::m_JointAngleL[j];
    readings[1][j] = CKelvaraSim::m_JointAngleR[j];
  }
  ArmSurroundings around = RobotSurroundings();
  around.obstacles = order.obstacles;
  if (m_gridCubePoints.Size() > 0) {
    // The cubes depth1.txt put into the world stand there whatever the motion was given.
    m_planPoints.Clear();
    const CObstaclePoints& given = ObstaclePointsOf(around);
    for (const CObstaclePoints* set : {&given, static_cast<const CObstaclePoints*>(&m_gridCubePoints)})
      for (std::size_t i = 0; i < set->Size(); ++i) m_planPoints.Append(set->m_x[i], set->m_y[i], set->m_z[i]);
    m_planPoints.BuildIndex();
    around.obstacles = &m_planPoints;
  }
  around.obstacleClearanceMm = order.clearanceMm;
  around.armClearanceMm = order.clearanceMm;
  const auto poll = [this] { return Poll(); };
  outcome = MoveOutcome();
  if (both) {
    DualMotionRequest request;
    std::copy(readings[0].begin(), readings[0].end(), request.start.begin());
    std::copy(readings[1].begin(), readings[1].end(), request.start.begin() + 6);
    request.around = around;
    request.startSlack = 2 * std::acos(-1.0);
    request.seed = order.seed;
    request.maxSamples = order.maxSamples;
    request.poll = poll;
    outcome.dual = true;
    outcome.both = PlanDualGoalMotion(request, order.goal, order.limits);
  } else {
    MotionRequest request;
    request.startSlack = 2 * std::acos(-1.0);
    request.leftArm = leftArm;
    request.start = readings[leftArm ? 0 : 1];
    const JointVector& other = readings[leftArm ? 1 : 0];
    request.other = other.data();
    request.around = around;
    request.seed = order.seed;
    request.maxSamples = order.maxSamples;
    request.poll = poll;
    YieldingMotion m;
    if (order.otherMayMove)
      m = PlanYieldingMotion(request, order.goal[0], order.limits);
    else
      m.single = PlanGoalMotion(request, order.goal[0], order.limits);
    outcome.dual = m.dual;
    outcome.single = std::move(m.single);
    outcome.both = std::move(m.both);
  }
  const MotionResult& status = outcome.Status();
  if (status.failure == MotionFailure::kInterrupted) return MoveResult::Interrupted;
  if (!status.Planned()) return status.NoSolution() ? MoveResult::NoSolution : MoveResult::NoPath;
  if (outcome.dual) {
    const CTimedDualPath& timed = outcome.both.trajectory;
    ConsolePrintf("both arms' motion: duration %.3f s, length %.4f rad, %zu nodes\n", timed.Duration(),
                  JointPathLength(outcome.both.shortened), outcome.both.shortened.size());
    return Follow(Followed<12>(timed, 0, order.limits), Followed<12>(timed, 6, order.limits));
  }
  const CTimedJointPath& timed = outcome.single.trajectory;
  ConsolePrintf("%s motion: duration %.3f s, length %.4f rad, %zu nodes\n", leftArm ? "left" : "right",
                timed.Duration(), JointPathLength(outcome.single.shortened), outcome.single.shortened.size());
  std::unique_ptr<FollowedTrajectory> followed = Followed<6>(timed, 0, order.limits);
  return leftArm ? Follow(std::move(followed), nullptr) : Follow(nullptr, std::move(followed));
}

CKelvaraCore::MoveResult CKelvaraCore::MoveAlong(bool leftArm, double x, double y, double z, std::uint32_t seed,
                                                 const CObstaclePoints* obstacles, const TimingLimits& limits,
                                                 TimedMotion& motion) {
  MoveOrder order;
  order.arms = leftArm ? MoveOrder::Arms::kLeft : MoveOrder::Arms::kRight;
  order.goal[0].position[0] = x;
  order.goal[0].position[1] = y;
  order.goal[0].position[2] = z;
  order.seed = seed;
  order.obstacles = obstacles;
  order.limits = limits;
  MoveOutcome outcome;
  const MoveResult result = MoveTo(order, outcome);
  motion.plan = outcome.single.plan;
  motion.shortened = outcome.single.shortened;
  motion.trajectory = outcome.single.trajectory;
  return result;
}
