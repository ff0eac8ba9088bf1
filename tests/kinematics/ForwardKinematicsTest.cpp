/*
 * Checks the arm's forward kinematics, which turns six joint angles in radians into x, y, z in
 * millimetres plus roll, pitch and yaw. Named postures pin the geometry, the robot-frame variant
 * must equal the arm-frame pose plus an offset per arm, and random postures must match the
 * dense-matrix reference to the last bit. Random tests seed their own generator, so the tests
 * share no state and can run in any order.
 */
#include "ForwardKinematics.h"

#include "MatrixHelpers.h"
#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

const float kPi = static_cast<float>(std::acos(-1.0));

struct Posture {
  const char* name;
  float q[6];
  float x, y, z;
  float roll, pitch, yaw;
  bool gimbal;  // only roll - yaw is defined
};

TEST(ForwardKinematics, NamedPostures) {
  // The lengths add up by hand: 326 + 110 = 436, so the all-zero hand sits 436 below the shoulder,
  // and stretching the arm forward gives x = 400 + 436 = 836.
  const Posture postures[] = {
      {"all zero: hand hangs down", {0, 0, 0, 0, 0, 0}, 400, 100, -436, 0, kPi / 2, 0, true},
      {"upper arm straight up", {0, kPi / 2, 0, 0, 0, 0}, 436, 100, 400, -kPi / 2, 0, 0, false},
      {"arm stretched forward", {0, 0, kPi / 2, 0, 0, 0}, 836, 100, 0, -kPi / 2, 0, 0, false},
      {"turned half round", {kPi, 0, 0, 0, 0, 0}, -400, -100, -436, 0, kPi / 2, 0, true},
  };
  for (const Posture& p : postures) {
    SCOPED_TRACE(p.name);
    float pose[6];
    ForwardKinematics(p.q, pose);
    EXPECT_NEAR(pose[0], p.x, 1e-3);
    EXPECT_NEAR(pose[1], p.y, 1e-3);
    EXPECT_NEAR(pose[2], p.z, 1e-3);
    EXPECT_NEAR(pose[4], p.pitch, 1e-6);
    if (p.gimbal) {
      // Hand x axis straight down: the rotation is fixed by roll - yaw alone.
      cv::Matx33d expected, got;
      RollPitchYawToMatrix(0.0, kPi / 2, 0.0, expected);
      RollPitchYawToMatrix(pose[3], pose[4], pose[5], got);
      EXPECT_NEAR(got(2, 0), -1.0, 1e-6);
    } else {
      EXPECT_NEAR(pose[3], p.roll, 1e-6);
      EXPECT_NEAR(pose[5], p.yaw, 1e-6);
    }
  }
  float pose[6];
  const float zero[6] = {};
  ForwardKinematics(zero, pose);
  // With pitch at 90 degrees, adding the same angle to roll and yaw leaves the rotation unchanged,
  // so only their difference can be pinned.
  EXPECT_NEAR(pose[3] - pose[5], -kPi / 2, 1e-6);
}

TEST(ForwardKinematics, HandPoseInTheRobotFrameAddsTheArmBase) {
  const float zero[6] = {};
  float left[6], right[6];
  HandPoseInRobotFrame(true, zero, left);
  HandPoseInRobotFrame(false, zero, right);
  // The left arm adds (102.8, 74.1, 1187) to (400, 100, -436); the right one subtracts the 74.1,
  // giving 100 - 74.1 = 25.9.
  EXPECT_NEAR(left[0], 502.8, 1e-3);
  EXPECT_NEAR(left[1], 174.1, 1e-3);
  EXPECT_NEAR(left[2], 751, 1e-3);
  EXPECT_NEAR(right[0], 502.8, 1e-3);
  EXPECT_NEAR(right[1], 25.9, 1e-3);
  EXPECT_NEAR(right[2], 751, 1e-3);

  // Each sum is formed in double and stored in single precision, as the information boxes do.
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    float q[6], arm[6], l[6], r[6];
    for (float& v : q) v = u(gen);
    ForwardKinematics(q, arm);
    HandPoseInRobotFrame(true, q, l);
    HandPoseInRobotFrame(false, q, r);
    ASSERT_EQ(l[0], static_cast<float>(arm[0] + 102.8));
    ASSERT_EQ(l[1], static_cast<float>(arm[1] + 74.1));
    ASSERT_EQ(l[2], static_cast<float>(arm[2] + 1187));
    ASSERT_EQ(r[1], static_cast<float>(arm[1] - 74.1));
    // The base offset is a pure shift, so the angles must pass through with identical bits, a
    // zero's sign included.
    for (int i = 3; i < 6; ++i) ASSERT_EQ(std::memcmp(&l[i], &arm[i], sizeof(float)), 0);
  }
}

TEST(ForwardKinematics, MatchesTheDenseMatrixComputationBitForBit) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-3.5f, 3.5f);
  for (int trial = 0; trial < 5000; ++trial) {
    float q[6];
    for (float& v : q) v = u(gen);
    if (trial % 5 == 0) q[4] = 0;  // wrist straight: the hand frame meets gimbal cases more often
    float pose[6], expected[6];
    ForwardKinematics(q, pose);
    ref::ForwardKinematics(q, expected);
    ASSERT_EQ(std::memcmp(pose, expected, sizeof pose), 0) << "trial " << trial;
  }
}

}  // namespace
