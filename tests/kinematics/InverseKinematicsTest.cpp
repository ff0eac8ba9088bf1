/*
 * Checks the way from a hand goal to six joint angles at several levels. The raw inverse
 * kinematics works in the arm frame in radians and is tested by a round trip through forward
 * kinematics and against the dense reference. The goal conversions take robot-frame millimetres
 * and degrees, rewrite the goal array into the arm frame, then fold and clamp the wrist; the
 * checked conversion also reports how far the hand ends from the goal and why. HandPoseSolutions
 * answers one pose with several joint sets, which are driven back through ArmLinkPoses.
 */
#include "InverseKinematics.h"

#include "ForwardKinematics.h"
#include "MatrixHelpers.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

const double kPi = std::acos(-1.0);

// Lets tests compare orientations as matrices. Different roll, pitch and yaw triples can name the
// same rotation, so comparing the angles one by one could fail on a correct answer.
cv::Matx33d HandRotation(const float pose[6]) {
  cv::Matx33d m;
  RollPitchYawToMatrix(pose[3], pose[4], pose[5], m);
  return m;
}

// Distance of the wrist centre from the base's vertical axis.
double WristRadius(const float goal[6]) {
  // The hand's x axis is (cos yaw cos pitch, sin yaw cos pitch, -sin pitch), and the wrist centre
  // lies 110 mm back along it from the hand point.
  const double wx = goal[0] - 110 * std::cos(goal[5]) * std::cos(goal[4]);
  const double wy = goal[1] - 110 * std::sin(goal[5]) * std::cos(goal[4]);
  return std::hypot(wx, wy);
}

// Reachable goals: forward kinematics of assorted postures whose wrist centre stays clear of
// the base's vertical axis.
std::vector<std::array<float, 6>> ReachableGoals() {
  const float postures[][6] = {
      {0.3f, -0.4f, 0.9f, 0.2f, 0.7f, -0.3f},   {-0.8f, 0.5f, 1.4f, -1.0f, 1.2f, 0.4f},
      {1.2f, -0.6f, 1.0f, 2.0f, 0.4f, 1.5f},    {0.0f, 0.2f, 2.2f, 0.0f, 1.9f, 0.0f},
      {2.5f, 0.8f, 0.6f, -2.4f, 0.9f, -1.1f},   {-2.0f, -0.6f, 1.0f, 0.5f, 2.5f, 2.8f},
      {0.5f, 1.3f, 1.6f, 1.2f, 0.3f, -2.0f},    {-0.2f, -1.4f, 0.4f, -0.7f, 1.5f, 0.9f},
  };
  std::vector<std::array<float, 6>> goals;
  for (const auto& q : postures) {
    std::array<float, 6> pose;
    ForwardKinematics(q, pose.data());
    goals.push_back(pose);
  }
  return goals;
}

TEST(InverseKinematics, AllFourBranchesReproduceTheGoal) {
  for (const auto& goal : ReachableGoals()) {
    // The solver limits 100 / radius to 0.99, which bites below about 101 mm and bends the answer
    // away from the goal. At 105 mm the ratio is 0.952, so the round trip can be exact.
    ASSERT_GT(WristRadius(goal.data()), 105.0);
    for (bool rightArm : {false, true}) {
      for (int elbow : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "goal " << goal[0] << " " << goal[1] << " " << goal[2]
                                        << " rightArm " << rightArm << " elbow " << elbow);
        float q[6], pose[6];
        ASSERT_TRUE(InverseKinematics(rightArm, goal.data(), elbow, q));
        ForwardKinematics(q, pose);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose[i], goal[i], 0.01);
        EXPECT_TRUE(MatricesNear(HandRotation(pose), HandRotation(goal.data()), 1e-4));
      }
    }
  }
}

TEST(InverseKinematics, MatchesTheDenseMatrixComputationBitForBit) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> pos(-900, 900), ang(-3.2f, 3.2f);
  int solved = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const float goal[6] = {pos(gen), pos(gen), pos(gen), ang(gen), ang(gen) / 2, ang(gen)};
    const bool rightArm = trial % 2 != 0;
    // Together with the arm choice this cycles through the four branches: trials 0 to 3 give left
    // 0, right 0, left 1, right 1.
    const int elbow = (trial / 2) % 2;
    float q[6], expected[6];
    const bool ok = InverseKinematics(rightArm, goal, elbow, q);
    const bool okRef = ref::InverseKinematics(rightArm, goal, elbow, expected);
    // Both versions must also agree on which goals fail, not just on the solved angles.
    ASSERT_EQ(ok, okRef) << "trial " << trial;
    for (int i = 0; i < 6; ++i) {
      // A failed solution holds not-a-number values, whose sign bits mean nothing.
      if (std::isnan(expected[i])) {
        ASSERT_TRUE(std::isnan(q[i])) << "trial " << trial;
      } else {
        ASSERT_EQ(std::memcmp(&q[i], &expected[i], sizeof(float)), 0) << "trial " << trial;
      }
    }
    solved += ok;
  }
  EXPECT_GT(solved, 2000);  // the sample must exercise the solving path, not just failures
}

TEST(GoalConversion, ExamplesOfBothArms) {
  struct Case {
    const char* name;
    bool left;
    float goal[6];
    float q[6];
  };
  const float pi = static_cast<float>(kPi);
  // Goals are in robot-frame millimetres and degrees, answers in radians. The first goal is the
  // hand point of six zero joints, yet the answer is a different posture: the conversion uses one
  // fixed elbow branch and a negative wrist bend, so only the hand point is expected to come back.
  const Case cases[] = {
      {"left arm, its all-zero hand pose", true, {502.8f, 174.1f, 751, -45, 90, 45},
       {0, -1.3676f, pi, pi, -1.7740f, 0}},
      {"left arm, ahead and left", true, {500, 300, 1000, 0, 0, 0},
       {0.3893f, -1.3305f, -2.7155f, 2.5557f, -0.7565f, 2.0205f}},
      {"right arm, ahead and right", false, {500, -300, 1000, 0, 0, 0},
       {-3.5309f, 2.7890f, -2.7155f, 2.7514f, -1.6388f, -1.5987f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float goal[6], q[6], pose[6];
    // The conversion overwrites the goal it is given, so it gets a copy and the table entry stays
    // available for the comparison below.
    std::memcpy(goal, c.goal, sizeof goal);
    ASSERT_TRUE(c.left ? LeftGoalToJoints(q, goal) : RightGoalToJoints(q, goal));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-4) << "joint " << i + 1;
    // The fold keeps the hand point.
    HandPoseInRobotFrame(c.left, q, pose);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose[i], c.goal[i], 0.01);
  }
}

TEST(GoalConversion, OutOfReachFailsAndLeavesTheGoalInTheArmFrame) {
  float q[6];
  // In the arm frame this is (1000, 100, 0) with the hand pointing down, so the wrist is about
  // 1006 mm from the shoulder joint. The two links reach 400 + 326 = 726 mm at most. The right-arm
  // goal below fails the same way, with its wrist 890 mm away.
  float left[6] = {1102.8f, 174.1f, 1187, 0, 90, -180};
  EXPECT_FALSE(LeftGoalToJoints(q, left));
  float right[6] = {1102.8f, -174.1f, 1187, 0, 0, 0};
  EXPECT_FALSE(RightGoalToJoints(q, right));

  // Exact comparison works because the subtraction is done in double and rounded to float once, on
  // both sides.
  EXPECT_EQ(left[0], static_cast<float>(1102.8f - 102.8));
  EXPECT_EQ(left[1], static_cast<float>(174.1f - 74.1));
  EXPECT_EQ(left[2], 0.0f);
  EXPECT_EQ(left[3], 0.0f);
  EXPECT_EQ(left[4], static_cast<float>(90 * kPi / 180));
  EXPECT_EQ(left[5], static_cast<float>(-180 * kPi / 180));
  EXPECT_EQ(right[1], static_cast<float>(-174.1f + 74.1));
}

// Scans a grid of goals; the wrist bend of every success lies in the clamp range, and the
// outcomes show the fold, both clamps and the fold failure.
TEST(GoalConversion, WristFoldAndClampOverAGridOfGoals) {
  const float lowClamp = -0.05f;
  int successes = 0, upperClamped = 0, lowerClamped = 0, wristFailures = 0;
  for (int arm = 0; arm < 2; ++arm) {
    for (float x = 200; x <= 700; x += 100) {
      for (float y = -400; y <= 400; y += 100) {
        for (float z = 700; z <= 1300; z += 150) {
          for (float pitch = -90; pitch <= 90; pitch += 45) {
            for (float yaw = -180; yaw < 180; yaw += 45) {
              const float original[6] = {x, y, z, 0, pitch, yaw};
              float goal[6], q[6], raw[6];
              std::memcpy(goal, original, sizeof goal);
              const bool ok = arm == 0 ? LeftGoalToJoints(q, goal) : RightGoalToJoints(q, goal);
              // Must come after the conversion: by now goal holds arm-frame millimetres and
              // radians, which is what the raw solver expects. The left arm uses elbow branch 1,
              // the right arm branch 0.
              const bool ikOk = InverseKinematics(arm == 1, goal, arm == 0 ? 1 : 0, raw);
              // The fold touches the wrist only. This runs before the failure check, so the first
              // three joints must agree for failed goals too.
              ASSERT_EQ(memcmp(raw, q, 3 * sizeof(float)), 0);
              if (!ikOk) {
                ASSERT_FALSE(ok);
                continue;
              }
              // The inverse kinematics gives the non-negative wrist bend; the fold mirrors it.
              ASSERT_GE(raw[4], 0.0f);
              // The fold replaces a bend b by -b and then clamps it to -2.0..-0.05. A raw bend of
              // 1.0 becomes -1.0, 0.02 becomes -0.05 and 2.05 becomes -2.0, while 2.2 fails
              // because it exceeds 2 pi / 3, about 2.094. Bends between 2.0 and that limit
              // therefore succeed with a clamped wrist.
              if (raw[4] > 2 * kPi / 3) {
                ASSERT_FALSE(ok);
                ++wristFailures;
                continue;
              }
              ASSERT_TRUE(ok);
              ++successes;
              ASSERT_GE(q[4], -2.0f);
              ASSERT_LE(q[4], lowClamp);
              if (raw[4] > 0) {
                ASSERT_EQ(q[3], static_cast<float>(raw[3] + kPi));
              }
              ASSERT_EQ(q[5], raw[5]);
              if (-raw[4] > -0.05) {
                ASSERT_EQ(q[4], lowClamp);
                ++upperClamped;
              } else if (-raw[4] < -2.0) {
                ASSERT_EQ(q[4], -2.0f);
                ++lowerClamped;
              } else {
                ASSERT_EQ(q[4], -raw[4]);
              }
            }
          }
        }
      }
    }
  }
  // These counts keep the scan honest: without them a grid that never hit a clamp or a wrist
  // failure would still pass.
  EXPECT_GT(successes, 100);
  EXPECT_GT(upperClamped, 0);
  EXPECT_GT(lowerClamped, 0);
  EXPECT_GT(wristFailures, 0);
}

}  // namespace

// The checked conversion gives the Moves' answer bit for bit; its hand reaches the goal within
// the tolerance, or the miss is measured and named, over a grid of goals of both arms.
TEST(GoalCheck, TheMovesAnswerReachesTheGoalOrItsMissIsNamed) {
  int reach = 0, wrist = 0, reached = 0;
  for (int arm = 0; arm < 2; ++arm) {
    const bool left = arm == 0;
    for (int x = -200; x <= 900; x += 37)
      for (int y = -700; y <= 700; y += 41)
        for (int z = 400; z <= 1900; z += 53) {
          const float goal[6] = {float(x), float(y), float(z), 0, 0, 0};
          // The plain conversion gets its own writable copy, because goal must stay in the robot
          // frame for the checked call and the distance below.
          float moves[6], converted[6] = {goal[0], goal[1], goal[2], 0, 0, 0}, q[6];
          const bool solved = left ? LeftGoalToJoints(moves, converted) : RightGoalToJoints(moves, converted);
          GoalCheck check;
          ASSERT_EQ(CheckedGoalToJoints(left, goal, q, check), solved);
          if (!solved) continue;
          ASSERT_EQ(std::memcmp(q, moves, sizeof q), 0);
          float hand[6];
          HandPoseInRobotFrame(left, q, hand);
          const double miss = std::sqrt((hand[0] - goal[0]) * (hand[0] - goal[0]) +
                                        (hand[1] - goal[1]) * (hand[1] - goal[1]) +
                                        (hand[2] - goal[2]) * (hand[2] - goal[2]));
          EXPECT_NEAR(check.missMm, miss, 1e-5);
          if (!check.Misses()) {
            EXPECT_EQ(check.why, "");
            ++reached;
            continue;
          }
          EXPECT_GT(miss, kGoalToleranceMm);
          // A reach message is recognised anywhere in the text, a wrist message only at its start:
          // rfind with position 0 is a prefix test. Any other reason for a miss fails the test.
          if (check.why.find("outside the arm's reach") != std::string::npos) ++reach;
          else if (check.why.rfind("the wrist would have to bend ", 0) == 0) ++wrist;
          else ADD_FAILURE() << x << " " << y << " " << z << ": " << check.why;
        }
  }
  EXPECT_GT(reached, 1000);
  EXPECT_GT(reach, 10);
  EXPECT_GT(wrist, 10);
}

TEST(GoalCheck, WhyAnAnswerMissesItsGoal) {
  struct Case {
    bool left;
    float goal[3];
    const char* why;
    double missMm;
  };
  // The numbers follow from the wrist centre. For the first goal it is (254 - 102.8 - 110, -140 +
  // 74.1) = (41.2, -65.9) in the arm frame, 77.7 mm from joint 1's axis. The shoulder offset keeps
  // the wrist at least 100 mm away, hence 22.3 mm outside. In the wrist case the clamp takes off
  // about 3.4 degrees, which on the 110 mm hand is roughly 6.5 mm.
  const Case cases[] = {
      {false, {254, -140, 1330}, "the goal lies 22.3 mm outside the arm's reach (too near joint 1's axis)", 27.3},
      {false, {228, -99, 1814}, "the goal lies 70.8 mm outside the arm's reach (too near joint 1's axis)", 97.8},
      {false, {255, -165, 1622},
       "the goal lies at the edge of the arm's reach (100.2 mm from joint 1's axis), where the inverse kinematics "
       "clamps the shoulder angle",
       0.8},
      {true, {442, 92, 1320},
       "the wrist would have to bend -118.0\u00b0, outside its range -114.6..-2.9\u00b0, where the inverse kinematics "
       "clamps it",
       6.6},
      {true, {500, 300, 1000}, "", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal[0]);
    const float goal[6] = {c.goal[0], c.goal[1], c.goal[2], 0, 0, 0};
    float q[6];
    GoalCheck check;
    // Success only means that joint angles were found. Four of these cases succeed and still miss
    // the goal, which is what check is for.
    ASSERT_TRUE(CheckedGoalToJoints(c.left, goal, q, check));
    EXPECT_EQ(check.why, c.why);
    EXPECT_NEAR(check.missMm, c.missMm, 0.05);
  }
}

// Every branch of a pose lands on it, the branches differ, and the Moves' own answer is one of
// them; the pose read back from fk (its roll half a turn from ik's) is the same goal.
TEST(HandPoseSolutions, EveryBranchReachesThePose) {
  struct Case {
    bool left;
    double p[3], rpyDeg[3];  // ik's convention
    int atLeast;
  };
  const Case cases[] = {
      {true, {600, 200, 900}, {0, 0, 0}, 8},
      {true, {550, 250, 1000}, {30, 20, 10}, 8},
      {false, {500, -200, 800}, {0, 0, 0}, 8},
      {false, {300, -300, 1300}, {-40, 60, -90}, 4},
      {true, {2000, 0, 1000}, {0, 0, 0}, 0},  // out of reach
  };
  const double deg = std::acos(-1.0) / 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p[0]);
    const cv::Matx33d rotation = IkGoalRotation(c.rpyDeg[0] * deg, c.rpyDeg[1] * deg, c.rpyDeg[2] * deg);
    IkSolution solutions[kIkBranches];
    const int n = HandPoseSolutions(c.left, c.p, rotation, solutions);
    // Zero stands for "exactly none", unlike the other entries, which are lower bounds.
    if (c.atLeast == 0) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_GE(n, c.atLeast);
    }
    for (int i = 0; i < n; ++i) {
      cv::Matx44d poses[kArmFrames];
      ArmLinkPoses(c.left, solutions[i].q, poses);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(poses[7](k, 3), c.p[k], 1e-3);
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(poses[7](r, k), rotation(r, k), 1e-6);
      for (int j = 0; j < i; ++j) {
        double d = 0;
        // Two branches count as different when at least one joint differs by more than 1e-3 rad.
        // Angles are not wrapped here, so a full turn apart also counts as different.
        for (int k = 0; k < 6; ++k) d = std::max(d, std::fabs(solutions[i].q[k] - solutions[j].q[k]));
        EXPECT_GT(d, 1e-3) << i << " " << j;
      }
    }
    if (n == 0) continue;
    float goal[6] = {static_cast<float>(c.p[0]), static_cast<float>(c.p[1]), static_cast<float>(c.p[2]),
                     static_cast<float>(c.rpyDeg[0]), static_cast<float>(c.rpyDeg[1]), static_cast<float>(c.rpyDeg[2])};
    float seed[6];
    // A pose can have branches although the fixed branch of the conversion fails on it, so a
    // failed seed skips the comparison instead of failing the test.
    if (!(c.left ? LeftGoalToJoints(seed, goal) : RightGoalToJoints(seed, goal))) continue;
    double nearest = HUGE_VAL;
    for (int i = 0; i < n; ++i) {
      double d = 0;
      // The remainder wraps each difference into -pi..pi, so 3.1 and -3.1 count as 0.083 apart
      // rather than 6.2. The largest joint difference is a branch's distance, and the nearest
      // branch is kept.
      for (int k = 0; k < 6; ++k) d = std::max(d, std::fabs(std::remainder(solutions[i].q[k] - seed[k], 2 * std::acos(-1.0))));
      nearest = std::min(nearest, d);
    }
    EXPECT_LT(nearest, 2e-3);
    // fk's pose of the seed answer names the same rotation through HandRotation.
    float pose[6];
    HandPoseInRobotFrame(c.left, seed, pose);
    const cv::Matx33d back = HandRotation(pose[3], pose[4], pose[5]);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back(r, k), rotation(r, k), 2e-3);
  }
}

// At the wrist's singular pose (joint 5 at 0, the forearm along the hand's axis) the closed form's
// joints 4 and 6 come from 0/0: whatever it answers, a branch is kept only with the hand's own
// rotation, never one turned half a turn about its axis.
TEST(HandPoseSolutions, NoBranchTurnsTheHandHalfATurnAtTheWristSingularity) {
  const double q[6] = {0.1, -1.2, 2.4, 0.3, 0.0, 0.2};
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(true, q, poses);
  const double p[3] = {poses[7](0, 3), poses[7](1, 3), poses[7](2, 3)};
  const cv::Matx33d rotation = poses[7].get_minor<3, 3>(0, 0);
  // The second goal is the same pose with the hand turned half a turn about its own x axis, the
  // very mix-up the singularity could cause.
  for (const cv::Matx33d& goal : {rotation, rotation * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1)}) {
    IkSolution solutions[kIkBranches];
    const int n = HandPoseSolutions(true, p, goal, solutions);
    for (int i = 0; i < n; ++i) {
      ArmLinkPoses(true, solutions[i].q, poses);
      // This is the rotation left between goal and answer. Its trace is 1 + 2 cos(angle), so the
      // expression below is the cosine: 1 for a perfect match, -1 for half a turn. No branches at
      // all would pass too.
      const cv::Matx33d e = goal.t() * poses[7].get_minor<3, 3>(0, 0);
      EXPECT_GT(0.5 * (cv::trace(e) - 1.0), std::cos(1e-5)) << solutions[i].branch;
    }
  }
}
