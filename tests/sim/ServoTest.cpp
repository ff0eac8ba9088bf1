#include "KelvaraSim.h"
#include "Servo.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double TurnByTurn(double a) {
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

TEST(WrapAngle, OrdinaryAnglesFoldExactlyAsTurnByTurn) {
  for (double a : {0.0, kPi, -kPi, 229 * kDeg, -229 * kDeg, 3.2, -3.2, 7.0, 12.566370614359172,
                   -25.0, 100.5, 999.9, -999.9}) {
    EXPECT_EQ(WrapAngle(a), TurnByTurn(a)) << a;
  }
  EXPECT_EQ(WrapAngle(kPi), kPi);
  EXPECT_EQ(WrapAngle(-kPi), -kPi);
  EXPECT_NEAR(WrapAngle(229 * kDeg), -131 * kDeg, 1e-12);
}

TEST(WrapAngle, EndsForInfiniteHugeAndNaN) {
  // Above ~1e16 a - 2*pi == a: a turn-by-turn fold would never end.
  for (double a : {1e17, -1e17, 1e300, -1e300, DBL_MAX, -DBL_MAX, 1001.0, -5e9}) {
    const double w = WrapAngle(a);
    EXPECT_GE(w, -kPi) << a;
    EXPECT_LE(w, kPi) << a;
  }
  EXPECT_TRUE(std::isnan(WrapAngle(kInf)));
  EXPECT_TRUE(std::isnan(WrapAngle(-kInf)));
  EXPECT_TRUE(std::isnan(WrapAngle(kNaN)));
}

TEST(Servo, ExtremeTargetsAndInitialAnglesEndTheCall) {
  CKelvaraSim sim;
  CKelvaraSim::BeginRun();
  const double extreme[] = {kInf, -kInf, kNaN, 1e300, -1e17, DBL_MAX, 1e17, 5.0};
  for (int i = 0; i < 8; ++i) {
    CKelvaraSim::m_InitAngleL[i] = extreme[i];
    CKelvaraSim::m_InitAngleR[i] = extreme[7 - i];
  }
  CKelvaraSim::ServoJoints();  // initial-posture mode
  CKelvaraSim::m_Ready = true;
  CKelvaraSim::m_Manual = false;
  for (int i = 0; i < 8; ++i) {
    CKelvaraSim::m_TargetAngleL[i] = extreme[i];
    CKelvaraSim::m_TargetAngleR[i] = extreme[7 - i];
  }
  CKelvaraSim::ServoJoints();  // automatic mode
  // No target: a NaN error counts as inside the band, so that joint rests.
  EXPECT_EQ(CKelvaraSim::m_JointVelL[0], 0.0);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[2], 0.0);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[7], -0.4);  // 5 rad folds to 5 - 2*pi
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Ready = false;
  CKelvaraSim::m_Manual = true;
  for (int i = 0; i < 8; ++i) {
    CKelvaraSim::m_InitAngleL[i] = 0;
    CKelvaraSim::m_InitAngleR[i] = 0;
    CKelvaraSim::m_TargetAngleL[i] = 0;
    CKelvaraSim::m_TargetAngleR[i] = 0;
  }
}

// Stepped on this thread with the step function of the headless loop.
TEST(Servo, ObstacleBodiesAreMadeOnceInTheStepThatCompletesTheInitialPosture) {
  CKelvaraSim sim;
  LoadStartValues();
  LoadObstacleCloud();
  CKelvaraSim::m_Manual = true;
  CKelvaraSim::m_Reached = false;
  CKelvaraSim::BeginRun();
  auto withBody = [] {
    int n = 0;
    for (const SimObject& cube : CKelvaraSim::m_Obstacles) n += cube.body != nullptr;
    return n;
  };

  int steps = 0;
  while (!CKelvaraSim::m_Ready && steps < 2000) {
    ASSERT_EQ(withBody(), 0) << "step " << steps;
    ASSERT_FALSE(CKelvaraSim::m_Reached) << "step " << steps;
    CKelvaraSim::StepHeadless();
    ++steps;
  }
  ASSERT_TRUE(CKelvaraSim::m_Ready);
  // Right joint 0 turns 180 degrees at 3 rad/s: a little over one second.
  EXPECT_GT(steps, 100);
  EXPECT_EQ(withBody(), 318);
  // The target flag is never cleared in the initial-posture mode.
  EXPECT_TRUE(CKelvaraSim::m_Reached);

  std::vector<dBodyID> made;
  for (const SimObject& cube : CKelvaraSim::m_Obstacles) {
    made.push_back(cube.body);
    const dReal* p = dBodyGetPosition(cube.body);
    EXPECT_EQ(p[0], cube.x);
    EXPECT_EQ(p[1], cube.y);
    EXPECT_EQ(p[2], cube.z);
  }
  for (int n = 0; n < 100; ++n) CKelvaraSim::StepHeadless();
  for (std::size_t n = 0; n < made.size(); ++n) {
    ASSERT_EQ(CKelvaraSim::m_Obstacles[n].body, made[n]) << n;
    // Pinned: gravity does not move it.
    const dReal* p = dBodyGetPosition(made[n]);
    EXPECT_NEAR(p[2], CKelvaraSim::m_Obstacles[n].z, 1e-6) << n;
  }
  CKelvaraSim::TearDownRun();
  EXPECT_EQ(withBody(), 0);
}

TEST(Servo, CubesTheEngineWouldRejectGetNoBody) {
  CKelvaraSim sim;
  LoadObstacleCloud();
  auto& list = CKelvaraSim::m_Obstacles;
  list[0].m = 0;
  list[1].lx = -0.05;
  list[2].ly = kNaN;
  list[3].z = kInf;
  CKelvaraSim::BeginRun();
  CKelvaraSim::MakeObstacles();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(list[n].body, nullptr) << n;
  for (std::size_t n = 4; n < list.size(); ++n) EXPECT_NE(list[n].body, nullptr) << n;
  CKelvaraSim::StepHeadless();
  CKelvaraSim::TearDownRun();
  list.clear();
}

}  // namespace
