#include "ArmValidity.h"

#include "ObstacleFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kPi = 3.141592653589793;

double Uniform(std::mt19937_64& rng, double lo, double hi) {
  return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

// The motion at `samples` + 1 evenly spaced moments, end points included: a hit at any of them
// is one the sound check must not call clear.
bool SampledHit(const ArmsMotion& motion, const ArmSurroundings& around, int samples) {
  for (int k = 0; k <= samples; ++k) {
    double q[12];
    motion.At(static_cast<double>(k) / samples, q);
    for (int arm = 0; arm < 2; ++arm)
      if (motion.obstacles[arm] && !ArmConfigurationValid(arm == 0, q + 6 * arm, nullptr, around)) return true;
    static const CObstaclePoints none;
    if (motion.arms && !ArmConfigurationValid(true, q, q + 6, ArmSurroundings{&none, 0.0, around.armClearanceMm}))
      return true;
  }
  return false;
}

ArmsMotion RandomMotion(std::mt19937_64& rng, bool servo) {
  double from[12], delta[12];
  for (int j = 0; j < 12; ++j) {
    from[j] = Uniform(rng, -kPi, kPi);
    delta[j] = Uniform(rng, -1.2, 1.2);
  }
  if (servo) return ArmsMotion::CommonRate(from, delta);
  double to[6];
  for (int j = 0; j < 6; ++j) to[j] = from[j] + delta[j];
  return ArmsMotion::Straight(true, from, to, from + 6);
}

}  // namespace

// Wherever fine sampling finds a point inside an arm or the arms overlapping, the sound check
// finds a problem too: random motions of both kinds, random points about the arms' reach.
TEST(ArmsMotionClear, NeverClearsWhatFineSamplingHits) {
  std::mt19937_64 rng(7);
  int hits = 0, cleared = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const ArmsMotion motion = RandomMotion(rng, trial % 2 == 0);
    CObstaclePoints points;
    for (int i = 0; i < 40; ++i)
      points.Append(Uniform(rng, -700, 900), Uniform(rng, -900, 900), Uniform(rng, 300, 1900));
    if (trial % 3 == 0) points.BuildIndex();
    const ArmSurroundings around{&points, trial % 4 == 0 ? 20.0 : 0.0, trial % 5 == 0 ? 30.0 : 0.0};
    ValidityProblem problem;
    const bool clear = ArmsMotionClear(motion, around, &problem);
    const bool sampledHit = SampledHit(motion, around, 2000);
    hits += sampledHit;
    cleared += clear;
    if (sampledHit) {
      EXPECT_FALSE(clear) << "trial " << trial;
    }
  }
  // The cases are mixed: some hit, some clear.
  EXPECT_GT(hits, 30);
  EXPECT_GT(cleared, 30);
}

// A point that the motion carries the arm over between two 1-degree samples: inside the arm
// half way between them, outside at both. Sampling misses it; the sound check does not.
TEST(ArmsMotionClear, FindsAPointBetweenOneDegreeSamples) {
  std::mt19937_64 rng(3);
  int found = 0;
  for (int trial = 0; trial < 4000 && found < 5; ++trial) {
    const ArmsMotion motion = RandomMotion(rng, true);
    double longest = 0;
    for (int j = 0; j < 6; ++j) longest = std::max(longest, std::fabs(motion.delta[j]));
    const int samples = static_cast<int>(std::ceil(longest * 180 / kPi));
    if (samples < 10) continue;
    const int k = 1 + static_cast<int>(Uniform(rng, 0, samples - 3));
    double before[12], middle[12], after[12];
    motion.At(static_cast<double>(k) / samples, before);
    motion.At((k + 0.5) / samples, middle);
    motion.At(static_cast<double>(k + 1) / samples, after);
    CArmCollisionModel model;
    model.SetJointAngles(middle);
    const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
    for (int attempt = 0; attempt < 40; ++attempt) {
      double p[3];
      for (int i = 0; i < 3; ++i) p[i] = tip.start[i] + tip.unit[i] * tip.length + Uniform(rng, -60, 60);
      const auto inside = [&](const double q[6]) { return CArmCollisionModel::CollidingSegment(q, p, true) != 0; };
      if (!inside(middle) || inside(before) || inside(after)) continue;
      CObstaclePoints points;
      points.Append(p[0], p[1], p[2]);
      ArmsMotion leftOnly = motion;
      leftOnly.obstacles[1] = false;
      leftOnly.arms = false;
      ValidityProblem problem;
      EXPECT_FALSE(ArmsMotionClear(leftOnly, ArmSurroundings{&points}, &problem));
      EXPECT_EQ(problem.kind, ValidityProblem::Kind::kObstacle);
      ++found;
      break;
    }
  }
  EXPECT_EQ(found, 5);
}

TEST(ArmConfigurationValid, ObstaclesOtherArmAndClearances) {
  const double q[6] = {0, -67 * kPi / 180, 229 * kPi / 180, 0, -5.74 * kPi / 180, -89.96 * kPi / 180};
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
  // A point 5 mm off the tip cylinder's side, half way along it.
  double side[3] = {-tip.unit[1], tip.unit[0], 0};
  const double n = std::hypot(side[0], side[1]);
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = tip.start[i] + tip.unit[i] * tip.length / 2 + side[i] / n * (tip.radius + 5);
  CObstaclePoints points;
  points.Append(p[0], p[1], p[2]);
  EXPECT_TRUE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{&points}));
  EXPECT_TRUE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{&points, 4.9}));
  ValidityProblem problem;
  EXPECT_FALSE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{&points, 5.1}, &problem));
  EXPECT_EQ(problem.kind, ValidityProblem::Kind::kObstacle);
  EXPECT_EQ(problem.segment, 5);
  EXPECT_NEAR(CylinderPointDistance(tip, p), 5.0, 1e-9);
  // The other arm: at its Start target it is clear of the left arm, but not by 2 m; in the left
  // arm's own configuration its shoulder turns towards the left arm and they overlap.
  const double right[6] = {kPi, -124 * kPi / 180, -34 * kPi / 180, 0, 0, 0};
  EXPECT_TRUE(ArmConfigurationValid(true, q, right, ArmSurroundings{&points}));
  CObstaclePoints none;
  EXPECT_FALSE(ArmConfigurationValid(true, q, right, ArmSurroundings{&none, 0, 2000}, &problem));
  EXPECT_EQ(problem.kind, ValidityProblem::Kind::kArms);
  EXPECT_GT(problem.gapMm, 0);
  EXPECT_FALSE(ArmConfigurationValid(false, q, q, ArmSurroundings{&none}, &problem));
  EXPECT_LT(problem.gapMm, 0);
  // The built-in points: the Start posture is clear of them.
  EXPECT_TRUE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{}));
}

// The distance query of an indexed scene equals the walk's.
TEST(ObstacleClearance, IndexedEqualsTheWalk) {
  std::mt19937_64 rng(11);
  CObstaclePoints walk, indexed;
  for (int i = 0; i < 20000; ++i) {
    const double x = Uniform(rng, 0, 900), y = Uniform(rng, -600, 600), z = Uniform(rng, 500, 1500);
    walk.Append(x, y, z);
    indexed.Append(x, y, z);
  }
  indexed.BuildIndex();
  for (int trial = 0; trial < 300; ++trial) {
    double q[6];
    for (double& a : q) a = Uniform(rng, -kPi, kPi);
    CArmCollisionModel model;
    model.SetJointAngles(q);
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, trial % 2 == 0);
      for (double cap : {5.0, 40.0, 150.0})
        EXPECT_DOUBLE_EQ(indexed.Clearance(cyl, cap), walk.Clearance(cyl, cap)) << trial << " " << k;
    }
  }
}

// Motions far shorter than a micrometre near (not at) a point: the goal configuration to itself
// give or take rounding, with the scene a few millimetres away, is clear; at the point, not.
TEST(ArmsMotionClear, MotionsShorterThanAMicrometreAreProvedByTheirDistance) {
  const double q[6] = {0, -67 * kPi / 180, 229 * kPi / 180, 0, -5.74 * kPi / 180, -89.96 * kPi / 180};
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
  double side[3] = {-tip.unit[1], tip.unit[0], 0};
  const double n = std::hypot(side[0], side[1]);
  const auto pointAt = [&](double gap, CObstaclePoints& points) {
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = tip.start[i] + tip.unit[i] * tip.length / 2 + side[i] / n * (tip.radius + gap);
    points.Append(p[0], p[1], p[2]);
  };
  struct Case {
    double gapMm, clearanceMm, turn;
    bool indexed, clear;
  };
  const Case cases[] = {
      {2.5, 0, 1e-9, false, true},  {2.5, 0, 1e-9, true, true},  {2.5, 0, 0, true, true},
      {2.5, 2, 1e-12, true, true},  {0.01, 0, 1e-10, true, true}, {2.5, 2.6, 1e-9, true, false},
      {-1, 0, 1e-9, true, false},
  };
  for (const Case& c : cases) {
    CObstaclePoints points;
    pointAt(c.gapMm, points);
    if (c.indexed) points.BuildIndex();
    double to[6];
    for (int j = 0; j < 6; ++j) to[j] = q[j] + (j == 1 ? c.turn : 0.0);
    ValidityProblem problem;
    EXPECT_EQ(ArmsMotionClear(ArmsMotion::Straight(true, q, to, nullptr), ArmSurroundings{&points, c.clearanceMm},
                              &problem),
              c.clear)
        << c.gapMm << " " << c.clearanceMm << " " << c.turn;
    if (!c.clear) {
      EXPECT_EQ(problem.kind, ValidityProblem::Kind::kObstacle);
    }
  }
}

// Distances past the arms' reach box: the points beyond it count as soon as the question reaches
// them, whatever the cap (the index leaves them out of its tests of configurations only).
TEST(ObstacleClearance, PointsBeyondTheReachBoxCountForLargeClearances) {
  std::mt19937_64 rng(5);
  CObstaclePoints walk, indexed;
  for (int i = 0; i < 4000; ++i) {
    const double x = Uniform(rng, -3000, 3000), y = Uniform(rng, -3000, 3000), z = Uniform(rng, -2000, 4000);
    walk.Append(x, y, z);
    indexed.Append(x, y, z);
  }
  // Far out, and not a number: in no grid, but the far one is still a point.
  for (CObstaclePoints* p : {&walk, &indexed}) {
    p->Append(2e12, 0, 0);
    p->Append(std::nan(""), 0, 0);
  }
  indexed.BuildIndex();
  ASSERT_LT(indexed.IndexedPoints(), 4000u);
  for (int trial = 0; trial < 100; ++trial) {
    double q[6];
    for (double& a : q) a = Uniform(rng, -kPi, kPi);
    CArmCollisionModel model;
    model.SetJointAngles(q);
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, trial % 2 == 0);
      for (double cap : {150.0, 400.0, 900.0, 3000.0, 3e12})
        EXPECT_DOUBLE_EQ(indexed.Clearance(cyl, cap), walk.Clearance(cyl, cap)) << trial << " " << k << " " << cap;
    }
  }
  // One point straight out from the hand, beyond the reach box: a clearance just past its
  // distance is refused, one just short of it is kept, with the index as without.
  const double q[6] = {0, -67 * kPi / 180, 229 * kPi / 180, 0, -5.74 * kPi / 180, -89.96 * kPi / 180};
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
  for (double out : {1200.0, 1500.0, 2500.0}) {
    CObstaclePoints one;
    one.Append(tip.start[0] + tip.unit[0] * (tip.length + out), tip.start[1] + tip.unit[1] * (tip.length + out),
               tip.start[2] + tip.unit[2] * (tip.length + out));
    const double distance = ArmConfigurationClearance(true, q, nullptr, ArmSurroundings{&one}, 1e9);
    ASSERT_GT(distance, 300.0);
    one.BuildIndex();
    ASSERT_EQ(one.IndexedPoints(), 0u) << out;
    EXPECT_TRUE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{&one, distance - 1})) << out;
    EXPECT_FALSE(ArmConfigurationValid(true, q, nullptr, ArmSurroundings{&one, distance + 1})) << out;
    EXPECT_DOUBLE_EQ(ArmConfigurationClearance(true, q, nullptr, ArmSurroundings{&one}, 1e9), distance);
  }
}

// With a tolerance, an indexed scene answers at most the distance and at least (1 - tolerance)
// of it: dense clusters of points, where a cell's box stands for its points.
TEST(ObstacleClearance, TolerantAnswersLieWithinTheirShareBelowTheDistance) {
  std::mt19937_64 rng(13);
  CObstaclePoints scene;
  for (int cluster = 0; cluster < 60; ++cluster) {
    const double cx = Uniform(rng, 0, 900), cy = Uniform(rng, -600, 600), cz = Uniform(rng, 500, 1500);
    const double flat = Uniform(rng, 0, 1) < 0.5 ? 0.0 : 1.0;  // half of them planes
    for (int i = 0; i < 400; ++i)
      scene.Append(cx + Uniform(rng, -30, 30), cy + Uniform(rng, -30, 30), cz + flat * Uniform(rng, -30, 30));
  }
  CObstaclePoints indexed = scene;
  indexed.BuildIndex();
  for (int trial = 0; trial < 200; ++trial) {
    double q[6];
    for (double& a : q) a = Uniform(rng, -kPi, kPi);
    CArmCollisionModel model;
    model.SetJointAngles(q);
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, trial % 2 == 0);
      for (double cap : {5.0, 40.0, 150.0}) {
        const double exact = scene.Clearance(cyl, cap);
        std::size_t work = 0;
        const double tolerant = indexed.Clearance(cyl, cap, 0.2, &work);
        EXPECT_LE(tolerant, exact) << trial << " " << k << " " << cap;
        EXPECT_GE(tolerant, 0.8 * exact - 1e-6) << trial << " " << k << " " << cap;
        if (exact == cap) {
          EXPECT_EQ(tolerant, cap);
        }
        EXPECT_LE(work, indexed.Size() + 1000);
      }
    }
  }
}

// The cost attack: a flat scene of points 2 mm apart grazing the stretched arm, which turns
// parallel to it. However near the scene, the check ends within its budget of work (one sample's
// work past it at most), and never calls a motion clear that touches the scene.
TEST(ArmsMotionClear, GrazingADenseSceneEndsWithinItsBudget) {
  const double d = kPi / 180;
  const double from[6] = {-10 * d, 0, 90 * d, 0, 0, 0}, to[6] = {20 * d, 0, 90 * d, 0, 0, 0};
  struct Case {
    double gapMm;
    bool clear;  // the answer when proved
  };
  for (const Case& c : {Case{0.5, true}, Case{2e-3, false}, Case{-0.5, false}}) {
    CObstaclePoints plane;
    for (int i = 0; i <= 350; ++i)
      for (int j = 0; j <= 450; ++j) plane.Append(300 + 2.0 * i, -500 + 2.0 * j, 1110 - c.gapMm);
    plane.BuildIndex();
    ValidityProblem problem;
    const bool clear = ArmsMotionClear(ArmsMotion::Straight(true, from, to, nullptr), ArmSurroundings{&plane}, &problem);
    EXPECT_EQ(clear, c.clear) << c.gapMm;
    EXPECT_LE(problem.work, kMotionCheckMaxWork + plane.Size()) << c.gapMm;
    if (!clear) {
      EXPECT_NE(problem.kind, ValidityProblem::Kind::kNone);
      EXPECT_LE(problem.clearTo, problem.along);
    }
    if (c.gapMm < 0) {
      EXPECT_EQ(problem.kind, ValidityProblem::Kind::kObstacle);
    }
    // A budget far too small: not proved, never clear.
    ValidityProblem small;
    EXPECT_FALSE(ArmsMotionClear(ArmsMotion::Straight(true, from, to, nullptr), ArmSurroundings{&plane}, &small,
                                 kMotionCheckMaxSamples, 1000));
    EXPECT_LE(small.work, 1000 + plane.Size());
  }
}

// A scene a few millimetres beyond the obstacle clearance of the whole motion: the tolerant
// distances fall short only of what lies beyond the clearance, so the motion is still proved.
TEST(ArmsMotionClear, TolerantDistancesProveMotionsJustBeyondAClearance) {
  const double goal[6] = {-0.3716481, -1.39280343, 3.65030009, -2.59038002, -0.76620668, 1.15380085};
  double start[6];
  const double offset[6] = {0.0, 0.12, -0.12, 0.0, 0.1, 0.0};
  for (int j = 0; j < 6; ++j) start[j] = goal[j] + offset[j];
  std::vector<CArmCollisionModel::CylinderGeometry> swept;
  for (int s = 0; s <= 200; ++s) {
    double q[6];
    for (int j = 0; j < 6; ++j) q[j] = start[j] + (goal[j] - start[j]) * s / 200.0;
    CArmCollisionModel model;
    model.SetJointAngles(q);
    for (int k = 0; k < 4; ++k) swept.push_back(model.CylinderAt(k, true));
  }
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (const auto& c : swept)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min({lo[a], c.start[a], c.start[a] + c.unit[a] * c.length});
      hi[a] = std::max({hi[a], c.start[a], c.start[a] + c.unit[a] * c.length});
    }
  for (double clearance : {10.0, 40.0}) {
    SCOPED_TRACE(clearance);
    std::mt19937_64 rng(11);
    CObstaclePoints scene;
    const double near = clearance + 3.0, far = clearance + 33.0;
    while (scene.Size() < 2000) {
      double p[3];
      for (int a = 0; a < 3; ++a) p[a] = Uniform(rng, lo[a] - far - 100.0, hi[a] + far + 100.0);
      double d = HUGE_VAL;
      for (const auto& c : swept) d = std::min(d, CylinderPointDistance(c, p));
      if (d >= near && d <= far) scene.Append(p[0], p[1], p[2]);
    }
    scene.BuildIndex();
    ArmSurroundings around;
    around.obstacles = &scene;
    around.obstacleClearanceMm = clearance;
    ValidityProblem problem;
    EXPECT_TRUE(ArmsMotionClear(ArmsMotion::Straight(true, start, goal, nullptr), around, &problem))
        << static_cast<int>(problem.kind) << " at " << problem.along;
  }
}
