// Goals as users give them: every inverse kinematics branch as a goal configuration, hand
// orientations, a free hand axis, joint goals, straight hand lines, and both arms at once.
#include "GoalMotion.h"

#include "ForwardKinematics.h"
#include "ObstaclePoints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kPi = std::acos(-1.0);

MotionRequest RequestFor(bool leftArm, const JointVector& other) {
  MotionRequest r;
  r.leftArm = leftArm;
  r.start = StartTarget(leftArm);
  r.other = other.data();
  r.seed = 1;
  return r;
}

ArmGoal HandGoal(double x, double y, double z) {
  ArmGoal g;
  g.position[0] = x;
  g.position[1] = y;
  g.position[2] = z;
  return g;
}

void HandPose(bool leftArm, const JointVector& q, cv::Vec3d& position, cv::Matx33d& rotation) {
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(leftArm, q.data(), poses);
  position = {poses[7](0, 3), poses[7](1, 3), poses[7](2, 3)};
  rotation = poses[7].get_minor<3, 3>(0, 0);
}

double TurnBetween(const cv::Matx33d& a, const cv::Matx33d& b) {
  const cv::Matx33d e = a.t() * b;
  return std::acos(std::clamp(0.5 * (cv::trace(e) - 1.0), -1.0, 1.0));
}

// The motion ends exactly at its goal configuration, and the timed motion at the same place.
void ExpectEndsAt(const GoalMotion& m) {
  ASSERT_TRUE(m.plan.Planned()) << MotionFailureText(m.plan, true);
  ASSERT_FALSE(m.shortened.empty());
  double end[6];
  m.trajectory.Sample(m.trajectory.Duration(), end);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(m.shortened.back()[j], m.reached.q[j]);
    EXPECT_NEAR(end[j], m.reached.q[j], 1e-12);
  }
}

}  // namespace

// The Moves' conversion puts joint 2 at -95.9 degrees for this goal, outside the left arm's limits;
// the elbow's other branch reaches the same hand pose within them.
TEST(GoalMotion, AnotherBranchReachesAGoalTheMovesBranchCannot) {
  const JointVector other = StartTarget(false);
  const MotionRequest request = RequestFor(true, other);
  const MotionResult old = PlanMotionTo(request, 500, 0, 850);
  ASSERT_EQ(old.failure, MotionFailure::kGoalOutsideLimits);
  EXPECT_EQ(old.joint, 2);
  EXPECT_NEAR(old.angleDeg, -95.9, 0.05);

  const GoalMotion m = PlanGoalMotion(request, HandGoal(500, 0, 850), TimingLimits());
  ExpectEndsAt(m);
  EXPECT_NE(m.reached.branch, 3);  // the Moves' own
  EXPECT_GE(m.configurations, 4u);
  cv::Vec3d p;
  cv::Matx33d r;
  HandPose(true, m.reached.q, p, r);
  EXPECT_LT(cv::norm(p - cv::Vec3d(500, 0, 850)), 1e-3);
  EXPECT_LT(TurnBetween(r, IkGoalRotation(0, 0, 0)), 1e-6);
}

// Each goal form ends where it asks: the hand's point within 1 mm and its rotation within 1 mrad
// (about the hand's axis only, when that turns freely), a joint goal within 0.05 degrees.
TEST(GoalMotion, GoalFormsEndAtTheirPose) {
  struct Case {
    const char* name;
    bool left;
    ArmGoal goal;
  };
  const double deg = kPi / 180;
  std::vector<Case> cases;
  cases.push_back({"default", true, HandGoal(650, -150, 850)});
  ArmGoal rpy = HandGoal(600, -150, 950);
  rpy.rpyGiven = true;
  rpy.rpy[0] = 150 * deg;
  rpy.rpy[1] = 20 * deg;
  rpy.rpy[2] = -10 * deg;
  cases.push_back({"rpy", false, rpy});
  ArmGoal axis = rpy;
  axis.free = ArmGoal::Free::kAxis;
  cases.push_back({"free axis", false, axis});
  ArmGoal any = HandGoal(400, 100, 950);  // no branch reaches it with the hand straight ahead
  any.free = ArmGoal::Free::kOrientation;
  cases.push_back({"any orientation", true, any});
  ArmGoal joints;
  joints.kind = ArmGoal::Kind::kJoints;
  joints.joints = {3.0, -2.0, -0.5, 0.3, 0.2, -0.1};
  cases.push_back({"joints", false, joints});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JointVector other = StartTarget(!c.left);
    const GoalMotion m = PlanGoalMotion(RequestFor(c.left, other), c.goal, TimingLimits());
    ExpectEndsAt(m);
    if (c.goal.kind == ArmGoal::Kind::kJoints) {
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(std::remainder(m.reached.q[j] - c.goal.joints[j], 2 * kPi), 0, 0.05 * deg);
      EXPECT_EQ(GoalConfigurationText(m.reached), "the joint goal");
      continue;
    }
    cv::Vec3d p;
    cv::Matx33d r;
    HandPose(c.left, m.reached.q, p, r);
    EXPECT_LT(cv::norm(p - cv::Vec3d(c.goal.position)), 1.0);
    const cv::Matx33d want = GoalRotation(c.goal);
    if (c.goal.free == ArmGoal::Free::kNone) {
      EXPECT_LT(TurnBetween(r, want), 1e-3);
    }
    if (c.goal.free == ArmGoal::Free::kAxis) {
      // The hand's axis (its x) is the goal's; the turn about it is one of the samples.
      const cv::Vec3d axisHave(r(0, 0), r(1, 0), r(2, 0)), axisWant(want(0, 0), want(1, 0), want(2, 0));
      EXPECT_LT(cv::norm(axisHave - axisWant), 1e-3);
      const double turns = m.reached.axisTurn / (2 * kPi / kFreeAxisSamples);
      EXPECT_NEAR(turns, std::round(turns), 1e-9);
    }
  }
  // Without a free orientation, the last goal has no usable configuration: every branch is
  // outside the left arm's limits, and the reason says so for all of them.
  const JointVector other = StartTarget(false);
  const GoalMotion refused = PlanGoalMotion(RequestFor(true, other), HandGoal(400, 100, 950), TimingLimits());
  EXPECT_FALSE(refused.plan.Planned());
  EXPECT_NE(MotionFailureText(refused.plan, true).find("none of the goal's other 7 configurations"), std::string::npos);
}

// A line follows the segment within the tolerance with the hand's orientation kept; one that
// runs into a board stops with the share it could follow.
// Two pillars 100 mm apart, the goal behind them: the hand must reach through the gap at an
// orientation between the free orientation's 30-degree samples, none of which is clear. The
// nearest misses are refined until one is.
TEST(GoalMotion, AnyOrientationIsRefinedBetweenItsSamples) {
  CObstaclePoints pillars;
  for (const double y0 : {50.0, -150.0}) {
    const double lo[3] = {600, y0, 0}, hi[3] = {700, y0 + 100, 1500};
    for (double x = lo[0]; x <= hi[0]; x += 5)
      for (double y = lo[1]; y <= hi[1]; y += 5)
        for (double z = lo[2]; z <= hi[2]; z += 5)
          if (x == lo[0] || x == hi[0] || y == lo[1] || y == hi[1] || z == lo[2] || z == hi[2])
            pillars.Append(x, y, z);
  }
  pillars.BuildIndex();
  const JointVector other = StartTarget(false);
  MotionRequest request = RequestFor(true, other);
  request.around.obstacles = &pillars;
  ArmGoal goal = HandGoal(750, 15, 1150);
  goal.free = ArmGoal::Free::kOrientation;
  // None of the samples is usable on its own.
  for (const GoalConfiguration& c : GoalConfigurations(true, goal)) {
    JointVector q = c.q;
    EXPECT_FALSE(WrapIntoMotionLimits(true, q.data()) && ArmConfigurationValid(true, q.data(), other.data(), request.around));
  }
  const GoalMotion m = PlanGoalMotion(request, goal, TimingLimits());
  ExpectEndsAt(m);
  EXPECT_TRUE(ArmConfigurationValid(true, m.reached.q.data(), other.data(), request.around));
  cv::Vec3d position;
  cv::Matx33d rotation;
  HandPose(true, m.reached.q, position, rotation);
  EXPECT_LT(cv::norm(position - cv::Vec3d(750, 15, 1150)), 1e-3);
}

TEST(GoalMotion, LineStaysOnTheSegmentOrSaysHowFarItGot) {
  // A wall across the line's end: x 800, y -400..-100, z 900..1100, every 5 mm.
  CObstaclePoints wall;
  for (double y = -400; y <= -100; y += 5)
    for (double z = 900; z <= 1100; z += 5) wall.Append(800, y, z);
  wall.BuildIndex();
  const JointVector other = StartTarget(true);
  MotionRequest request = RequestFor(false, other);
  request.around.obstacles = &wall;
  const GoalMotion front = PlanGoalMotion(request, HandGoal(470, -260, 1000), TimingLimits());
  ASSERT_TRUE(front.plan.Planned());
  request.start = front.reached.q;
  ArmGoal line = HandGoal(650, -260, 1000);
  line.kind = ArmGoal::Kind::kLine;
  const GoalMotion in = PlanGoalMotion(request, line, TimingLimits());
  ExpectEndsAt(in);
  cv::Vec3d p0;
  cv::Matx33d r0;
  HandPose(false, front.reached.q, p0, r0);
  const cv::Vec3d p1(650, -260, 1000), u = (p1 - p0) / cv::norm(p1 - p0);
  // Every 10 ms of the timed motion, corner blends included.
  for (double t = 0; t <= in.trajectory.Duration() + 0.01; t += 0.01) {
    JointVector q;
    in.trajectory.Sample(t, q.data());
    cv::Vec3d p;
    cv::Matx33d r;
    HandPose(false, q, p, r);
    const cv::Vec3d off = (p - p0) - u * (p - p0).dot(u);
    ASSERT_LT(cv::norm(off), kLineToleranceMm) << t;
    ASSERT_LT(TurnBetween(r, r0), 1e-3) << t;
  }
  cv::Vec3d end;
  cv::Matx33d r;
  HandPose(false, in.reached.q, end, r);
  EXPECT_LT(cv::norm(end - p1), 1e-3);

  line.position[0] = 780;  // the fingers reach the wall on the way
  const GoalMotion blocked = PlanGoalMotion(request, line, TimingLimits());
  ASSERT_EQ(blocked.plan.failure, MotionFailure::kLineStops);
  EXPECT_GT(blocked.fraction, 0.5);
  EXPECT_LT(blocked.fraction, 1.0);
  EXPECT_EQ(MotionFailureText(blocked.plan, false).rfind("the straight line stops ", 0), 0u)
      << MotionFailureText(blocked.plan, false);
}

// Two hand goals where the arms must pass each other: a motion of both arms reaches them, every
// node clear with both arms where they are.
TEST(DualGoalMotion, ArmsThatMustPassEachOtherMoveTogether) {
  DualMotionRequest request;
  const JointVector l = StartTarget(true), r = StartTarget(false);
  std::copy(l.begin(), l.end(), request.start.begin());
  std::copy(r.begin(), r.end(), request.start.begin() + 6);
  request.seed = 1;
  const ArmGoal goals[2] = {HandGoal(650, -100, 900), HandGoal(650, 100, 900)};
  const DualGoalMotion m = PlanDualGoalMotion(request, goals, TimingLimits());
  ASSERT_TRUE(m.plan.Planned()) << MotionFailureText(m.plan.status, m.plan.leftArm);
  EXPECT_TRUE(m.moved[0] && m.moved[1]);
  for (const DualJointVector& q : m.shortened) EXPECT_TRUE(DualConfigurationValid(q, request.around));
  for (int arm = 0; arm < 2; ++arm) {
    JointVector q;
    std::copy(m.shortened.back().begin() + 6 * arm, m.shortened.back().begin() + 6 * arm + 6, q.begin());
    cv::Vec3d p;
    cv::Matx33d rot;
    HandPose(arm == 0, q, p, rot);
    EXPECT_LT(cv::norm(p - cv::Vec3d(goals[arm].position)), 1e-3);
  }
  // The trajectory's last sample is the goal pair, and it moves both arms at once.
  double end[12];
  m.trajectory.Sample(m.trajectory.Duration(), end);
  for (int j = 0; j < 12; ++j) EXPECT_NEAR(end[j], m.shortened.back()[j], 1e-12);
}

// A goal blocked by where the other arm stands: the other arm yields to a configuration near its
// own that keeps clear of the moving arm's goal, and both move.
TEST(YieldingMotion, TheOtherArmMovesAsideOnlyWhenItMust) {
  const JointVector right = StartTarget(false);
  const MotionRequest request = RequestFor(true, right);
  const YieldingMotion held = PlanYieldingMotion(request, HandGoal(650, -150, 850), TimingLimits());
  EXPECT_FALSE(held.dual);
  EXPECT_TRUE(held.single.plan.Planned());

  const GoalMotion blocked = PlanGoalMotion(request, HandGoal(550, -170, 1150), TimingLimits());
  ASSERT_EQ(blocked.plan.failure, MotionFailure::kGoalCollides);
  const YieldingMotion yielded = PlanYieldingMotion(request, HandGoal(550, -170, 1150), TimingLimits());
  ASSERT_TRUE(yielded.dual);
  ASSERT_TRUE(yielded.both.plan.Planned()) << MotionFailureText(yielded.both.plan.status, yielded.both.plan.leftArm);
  EXPECT_TRUE(yielded.both.moved[1]);
  // Near where it stood: no joint of the right arm turns more than half a turn.
  for (int j = 0; j < 6; ++j)
    EXPECT_LT(std::fabs(std::remainder(yielded.both.shortened.back()[6 + j] - right[j], 2 * kPi)), kPi / 2);
}
