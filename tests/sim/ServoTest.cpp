#include "KelvaraSim.h"
#include "Servo.h"
#include "Contacts.h"
#include "FixedJointCubes.h"
#include "ObstacleFile.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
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
    EXPECT_EQ(p[2], CKelvaraSim::m_Obstacles[n].z) << n;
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

namespace {
// A hash of every joint reading of both arms after each of `steps` headless
// steps from the construction posture: the initial posture, then (from step
// 1000 on) a new target for each arm. With `fixedJointCubes` the cubes are
// pinned by fixed joints as soon as they are made; with a `scene` it stands
// in the world in their place.
std::uint64_t TraceOfReadings(int steps, bool fixedJointCubes = false,
                              const std::vector<SceneBox>* scene = nullptr) {
  CKelvaraSim sim;
  LoadStartValues();
  LoadObstacleCloud();
  if (scene != nullptr) {
    CKelvaraSim::m_Obstacles.clear();
    CKelvaraSim::m_Scene = *scene;
  }
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::m_StepSize = 0.01;
  CKelvaraSim::BeginRun();
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    hash = (hash ^ bits) * 1099511628211ull;
  };
  for (int n = 0; n < steps; ++n) {
    if (n == 1000) {
      CKelvaraSim::m_TargetAngleL[1] = -0.5;
      CKelvaraSim::m_TargetAngleR[3] = 1.0;
    }
    CKelvaraSim::StepHeadless();
    if (fixedJointCubes) PinCubesWithFixedJoints();
    for (int i = 0; i < 8; ++i) {
      mix(CKelvaraSim::m_JointAngleL[i]);
      mix(CKelvaraSim::m_JointAngleR[i]);
    }
  }
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Obstacles.clear();
  CKelvaraSim::m_Scene.clear();
  CKelvaraSim::m_Ready = false;
  return hash;
}
}  // namespace

// At the default step the servo's law is the plain bang-bang one, bit for bit,
// and the cubes take no part in the robot's motion however they are held.
// Nor do the contact monitor, which counts contacts all along (the trace was
// pinned before it existed; re-pinned when the engine was put on the chain), or a scene in the
// cubes' place.
TEST(Servo, DefaultStepTraceIsPinned) {
  EXPECT_EQ(TraceOfReadings(2000), 0xcdce3c585307f8ccull);
  EXPECT_GT(CurrentContacts().robotScene, 0u);
  EXPECT_EQ(TraceOfReadings(2000, true), 0xcdce3c585307f8ccull);

  CObstaclePoints points;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(KELVARA_SCENE_FILE, points, error)) << error;
  std::size_t leftOut = 0;
  std::vector<SceneBox> scene =
      SceneBoxesFromPoints(points.m_x.data(), points.m_y.data(), points.m_z.data(), points.Size(), leftOut);
  EXPECT_EQ(TraceOfReadings(2000, false, &scene), 0xcdce3c585307f8ccull);
  // The left upper arm grazes the first box on its way to Start's targets.
  EXPECT_EQ(FirstContactText(CurrentContacts()), "left link 2 with the scene");
}

namespace {
// A run in automatic mode on this thread, from Start's values.
class SteppedRun {
public:
  explicit SteppedRun(double step, bool manual = false) {
    LoadStartValues();
    CKelvaraSim::m_Obstacles.clear();
    CKelvaraSim::m_Manual = manual;
    CKelvaraSim::m_StepSize = step;
    CKelvaraSim::m_Reached = false;
    CKelvaraSim::BeginRun();
  }
  ~SteppedRun() {
    CKelvaraSim::TearDownRun();
    CKelvaraSim::m_Ready = false;
    CKelvaraSim::m_Manual = true;
    CKelvaraSim::m_StepSize = 0.01;
  }
  // Steps until cond holds, at most `limit` steps; true when it held.
  bool StepUntil(const std::function<bool()>& cond, int limit = 20000) {
    for (int n = 0; n < limit; ++n) {
      if (cond()) return true;
      CKelvaraSim::StepHeadless();
    }
    return cond();
  }

private:
  CKelvaraSim m_sim;
};
}  // namespace

// Steps of the panel's range that carry a joint over its whole band at full
// speed still reach the initial posture and the targets.
TEST(Servo, LongStepsStillArrive) {
  for (double step : {0.02, 0.05, 0.1}) {
    SCOPED_TRACE(step);
    SteppedRun run(step);
    ASSERT_TRUE(run.StepUntil([] { return CKelvaraSim::m_Ready.load(); }));
    CKelvaraSim::m_TargetAngleR[1] = -1.0;
    CKelvaraSim::m_TargetAngleL[2] = 2.0;
    CKelvaraSim::m_Reached = false;
    ASSERT_TRUE(run.StepUntil([] { return CKelvaraSim::m_Reached.load(); }));
    EXPECT_NEAR(CKelvaraSim::m_JointAngleR[1], -1.0, kDeg);
    EXPECT_NEAR(CKelvaraSim::m_JointAngleL[2], 2.0, kDeg);
  }
}

// The hinges' stops at ±180° are not in effect (the engine takes a rotational stop only
// strictly inside ±180°): every joint of both arms takes the servo's shorter way through ±180°
// and arrives, so the pass-file checker has no stop to report. Should the stops ever hold,
// this fails, and the checker must learn to report such a motion.
TEST(Servo, JointsTurnThroughPlusMinus180AndArrive) {
  SteppedRun run(0.01);
  ASSERT_TRUE(run.StepUntil([] { return CKelvaraSim::m_Ready.load(); }));
  for (const double from : {170.0, -170.0}) {
    SCOPED_TRACE(from);
    for (int j = 0; j < 6; ++j) {
      CKelvaraSim::m_TargetAngleL[j] = from * kDeg;
      CKelvaraSim::m_TargetAngleR[j] = -from * kDeg;
    }
    CKelvaraSim::m_Reached = false;
    ASSERT_TRUE(run.StepUntil([] { return CKelvaraSim::m_Reached.load(); }));
    for (int j = 0; j < 6; ++j) {
      CKelvaraSim::m_TargetAngleL[j] = -from * kDeg;
      CKelvaraSim::m_TargetAngleR[j] = from * kDeg;
    }
    // 20 degrees the shorter way, through ±180: no reading on the way comes near 0.
    double nearestZero = kPi;
    CKelvaraSim::m_Reached = false;
    ASSERT_TRUE(run.StepUntil([&] {
      for (int j = 0; j < 6; ++j)
        nearestZero = std::min({nearestZero, std::fabs(CKelvaraSim::m_JointAngleL[j].load()),
                                std::fabs(CKelvaraSim::m_JointAngleR[j].load())});
      return CKelvaraSim::m_Reached.load();
    }, 1000));
    EXPECT_GT(nearestZero, 160 * kDeg);
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(CKelvaraSim::m_JointAngleL[j], -from * kDeg, kDeg) << "left joint " << j + 1;
      EXPECT_NEAR(CKelvaraSim::m_JointAngleR[j], from * kDeg, kDeg) << "right joint " << j + 1;
    }
  }
}

// What the servo hands the hinge motors in each mode.
TEST(Servo, MotorCommandsOfEachMode) {
  SteppedRun run(0.01, true);
  ASSERT_TRUE(run.StepUntil([] { return CKelvaraSim::m_Ready.load(); }));
  // Manual: the jog velocities exactly as they stand, any value.
  CKelvaraSim::m_JointVelL[1] = 1.234;
  CKelvaraSim::m_JointVelR[4] = -0.567;
  CKelvaraSim::ServoJoints();
  EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointL[1], dParamVel), 1.234);
  EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointR[4], dParamVel), -0.567);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], 1.234);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointL[j], dParamFMax), 5000);
    EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointR[j], dParamFMax), 5000);
  }
  // Automatic: 0.4 rad/s towards a far target, in hinge convention.
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::m_TargetAngleL[0] = CKelvaraSim::m_JointAngleL[0] + 1.0;  // joint 1's sign is -1
  CKelvaraSim::m_TargetAngleL[1] = CKelvaraSim::m_JointAngleL[1] - 1.0;
  CKelvaraSim::ServoJoints();
  EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointL[0], dParamVel), -0.4);
  EXPECT_EQ(dJointGetHingeParam(CKelvaraSim::m_JointL[1], dParamVel), -0.4);
  EXPECT_EQ(CKelvaraSim::m_JointVelL[1], -0.4);
}

// A step the engine cannot take is left out: the world stands, nothing aborts.
TEST(Servo, UnusableStepsAreLeftOut) {
  for (double step : {1e-200, 9.9e-7, 0.0, -0.01, 1.5, std::nan("")}) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(StepIsUsable(step));
    SteppedRun run(step);
    for (int n = 0; n < 5; ++n) CKelvaraSim::StepHeadless();
    EXPECT_EQ(CKelvaraSim::m_StepCount, 0u);
    EXPECT_EQ(CKelvaraSim::m_JointAngleL[1], 0.0);
  }
  EXPECT_TRUE(StepIsUsable(1e-6));
  EXPECT_TRUE(StepIsUsable(1.0));
}
