#include "ArmCollisionModel.h"

#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

namespace {

const double kZero[6] = {};

// Which segment a fresh test counted, from the counters' change; 0 for none.
int HitSegment(CArmCollisionModel& model, const double p[3], bool leftArm) {
  int before[6];
  std::copy(model.m_hitCount, model.m_hitCount + 6, before);
  const bool hit = model.PointCollides(p, leftArm);
  int segment = 0, changed = 0;
  for (int k = 0; k < 6; ++k) {
    if (model.m_hitCount[k] != before[k]) {
      EXPECT_EQ(model.m_hitCount[k], before[k] + 1);
      segment = k;
      ++changed;
    }
  }
  EXPECT_EQ(changed, hit ? 1 : 0);
  return segment;
}

// A robot-frame coordinate whose difference with the model origin is exactly v, if there is one
// (differences of large numbers skip some small ones).
std::optional<double> RobotCoordinate(double v, double origin) {
  const double guess = v + origin;
  double down = guess, up = guess;
  for (int step = 0; step < 4; ++step) {
    if (down - origin == v) return down;
    if (up - origin == v) return up;
    down = std::nextafter(down, -HUGE_VAL);
    up = std::nextafter(up, HUGE_VAL);
  }
  return std::nullopt;
}

TEST(ArmCollisionModel, ZeroPostureExamples) {
  CArmCollisionModel model;
  model.SetJointAngles(kZero);
  struct Case {
    double p[3];
    bool left;
    int segment;
  };
  const Case cases[] = {
      {{522.8, 174.1, 765}, true, 5},  {{522.8, 174.1, 846}, true, 4},
      {{522.8, 174.1, 1000}, true, 3}, {{522.8, 174.1, 1050}, true, 2},
      {{522.8, 249.1, 1050}, true, 0},  // 75 mm off the axis of segment 2 (radius 70)
      {{522.8, 174.1, 765}, false, 0},  // the right arm's model lies 148.2 mm further right
      {{522.8, 25.9, 765}, false, 5},   {{522.8, 174.1, 842}, true, 5},  // inside 5 and 4: 5 first
      {{522.8, 174.1, 2000}, true, 0},  {{-1e308, 1e308, 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2] << " left " << c.left);
    EXPECT_EQ(HitSegment(model, c.p, c.left), c.segment);
  }
  EXPECT_EQ(model.m_hitCount[0], 0);
  EXPECT_EQ(model.m_hitCount[1], 0);
  EXPECT_EQ(model.m_hitCount[5], 3);
}

TEST(ArmCollisionModel, PointOnAStartPointIsNotInThatCylinder) {
  // Segment 5's cylinder starts at P4, the end of segment 4, inside segment 4's cylinder: the
  // test falls through to that one. A configuration whose P4 is exactly reachable from the robot
  // frame is searched for.
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> angle(-0.5, 0.5);
  for (int trial = 0; trial < 100000; ++trial) {
    double q[6];
    for (double& v : q) v = angle(gen);
    ref::CollisionModel reference;
    reference.Set(q);
    const cv::Mat& p4 = reference.start[0];
    const auto x = RobotCoordinate(p4.at<double>(0), 102.8);
    const auto y = RobotCoordinate(p4.at<double>(1), 74.1);
    const auto z = RobotCoordinate(p4.at<double>(2), 800);
    if (!x || !y || !z) continue;
    const double p[3] = {*x, *y, *z};
    CArmCollisionModel model;
    model.SetJointAngles(q);
    EXPECT_EQ(HitSegment(model, p, true), 4);
    return;
  }
  FAIL() << "no configuration with a reachable start point";
}

TEST(ArmCollisionModel, CountersOnlyGrow) {
  CArmCollisionModel model;
  model.SetJointAngles(kZero);
  const double in5[3] = {522.8, 174.1, 765}, in3[3] = {522.8, 174.1, 1000}, out[3] = {0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    model.PointCollides(in5, true);
    model.PointCollides(out, true);
    model.PointCollides(in3, true);
  }
  const double q[6] = {0.4, -0.3, 1.0, 0.2, -0.5, 0.1};
  model.SetJointAngles(q);  // a new configuration keeps the counts
  EXPECT_EQ(model.m_hitCount[5], 10);
  EXPECT_EQ(model.m_hitCount[3], 10);
  EXPECT_EQ(model.m_hitCount[0] + model.m_hitCount[1] + model.m_hitCount[2] + model.m_hitCount[4], 0);
}

TEST(ArmCollisionModel, PlannerObstaclePointsInTheZeroPosture) {
  // Hanging straight down, the left arm reaches none of the built-in obstacle points.
  CArmCollisionModel model;
  model.SetJointAngles(kZero);
  for (int y = -450; y < 450; y += 50) {
    const double p[3] = {320, double(y), 720};
    EXPECT_FALSE(model.PointCollides(p, true)) << y;
  }
}

// The quick rejections must never change an answer: compare with the plain test on random
// configurations and points, many of them placed right at the cylinder boundaries.
TEST(ArmCollisionModel, SameAnswersAsThePlainTest) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> angle(-3.5, 3.5), unit(-1, 1), wide(-1500, 1500);
  const double radius[4] = {90, 90, 90, 70}, length[4] = {170, 50, 150, 160};
  CArmCollisionModel model;
  ref::CollisionModel reference;
  long hits = 0, tests = 0;
  for (int config = 0; config < 1000; ++config) {
    double q[6];
    for (double& v : q) v = angle(gen);
    model.SetJointAngles(q);
    reference.Set(q);
    const bool left = config % 3 != 0;
    auto check = [&](const double p[3]) {
      const int expected = reference.Collides(p, left);
      ASSERT_EQ(model.PointCollides(p, left), expected != 0)
          << "config " << config << " point " << p[0] << " " << p[1] << " " << p[2];
      hits += expected != 0;
      ++tests;
    };
    for (int i = 0; i < 20; ++i) {
      const double p[3] = {wide(gen), wide(gen), wide(gen) + 800};
      check(p);
    }
    // Points on and around each cylinder's mantle, end caps and start plane, in robot frame.
    for (int k = 0; k < 4; ++k) {
      const cv::Vec3d c(reference.start[k]), a(reference.axis[k]);
      const cv::Vec3d axis = a / cv::norm(a);
      const cv::Vec3d side = cv::normalize(axis.cross(cv::Vec3d(unit(gen), unit(gen), unit(gen))));
      const double offsets[] = {0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6, 1e-4, -1e-4};
      for (double e : offsets) {
        const double along[] = {length[k] * 0.5, length[k] * (1 + e), length[k] * e, 0.0};
        const double across[] = {radius[k] * (1 + e), radius[k] * 0.5, 0.0};
        for (double s : along)
          for (double r : across) {
            const cv::Vec3d m = c + axis * s + side * r;
            const double p[3] = {m[0] + 102.8, m[1] + (left ? 74.1 : -74.1), m[2] + 800};
            check(p);
          }
      }
    }
  }
  for (int k = 0; k < 6; ++k) EXPECT_EQ(model.m_hitCount[k], reference.hits[k]) << k;
  EXPECT_GT(hits, tests / 20);
}

// Points placed on a cylinder's axis, between its ends, are inside the arm in every
// configuration, for either arm; rounding may put the angle test's cosine just beyond 1 there.
TEST(ArmCollisionModel, PointsOnAnAxisAreInside) {
  std::mt19937_64 gen(18);
  std::uniform_real_distribution<double> angle(-3.5, 3.5);
  CArmCollisionModel model;
  int missed = 0, tests = 0;
  for (int config = 0; config < 2000; ++config) {
    double q[6];
    for (double& v : q) v = angle(gen);
    model.SetJointAngles(q);
    for (bool left : {true, false}) {
      for (int k = 0; k < 4; ++k) {
        const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, left);
        for (double along : {0.1, 0.37, 0.5, 0.85}) {
          double p[3];
          for (int j = 0; j < 3; ++j) p[j] = c.start[j] + c.unit[j] * c.length * along;
          ++tests;
          if (!model.PointCollides(p, left)) {
            ++missed;
            ADD_FAILURE() << "config " << config << " cylinder " << k << " along " << along;
          }
          if (missed > 5) return;
        }
      }
    }
  }
  EXPECT_EQ(tests, 2000 * 2 * 4 * 4);
}

}  // namespace

// The cylinders as the model tells them are the ones its point test uses: hanging straight down
// in the zero posture, and in any posture holding the points near their axis, for either arm.
TEST(ArmCollisionModel, CylindersAreTheOnesThePointTestUses) {
  CArmCollisionModel model;
  model.SetJointAngles(kZero);
  const CArmCollisionModel::CylinderGeometry top = model.CylinderAt(0, true);
  EXPECT_EQ(top.segment, 5);
  EXPECT_NEAR(top.start[0], 522.8, 1e-9);
  EXPECT_NEAR(top.start[1], 174.1, 1e-9);
  EXPECT_NEAR(top.start[2], 845, 1e-9);
  EXPECT_NEAR(top.unit[2], -1, 1e-12);
  EXPECT_EQ(top.radius, 90);
  EXPECT_EQ(top.length, 170);
  const CArmCollisionModel::CylinderGeometry upper = model.CylinderAt(3, false);
  EXPECT_EQ(upper.segment, 2);
  EXPECT_NEAR(upper.start[1], 25.9, 1e-9);  // the right arm's model, 148.2 mm to the right
  EXPECT_NEAR(upper.start[2], 1200, 1e-9);
  EXPECT_EQ(upper.radius, 70);
  EXPECT_EQ(upper.length, 160);

  std::mt19937 gen(5);
  std::uniform_real_distribution<double> angle(-3.1, 3.1);
  for (int i = 0; i < 50; ++i) {
    double q[6];
    for (double& v : q) v = angle(gen);
    model.SetJointAngles(q);
    for (bool left : {true, false}) {
      for (int k = 0; k < 4; ++k) {
        const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, left);
        // Off the axis on a side perpendicular to it (not on the axis itself, where the model's
        // angle test may round to no hit).
        double side[3] = {c.unit[1], -c.unit[0], 0};
        if (std::hypot(side[0], side[1]) < 0.1) {
          side[0] = 1;
          side[1] = 0;
          side[2] = -c.unit[0] / c.unit[2];
        }
        const double n = std::hypot(side[0], side[1], side[2]);
        for (double along : {0.05, 0.5, 0.95}) {
          for (double off : {0.1, 0.9}) {
            double p[3];
            for (int j = 0; j < 3; ++j)
              p[j] = c.start[j] + c.unit[j] * c.length * along + side[j] / n * c.radius * off;
            const int segment = HitSegment(model, p, left);
            // Cylinders tested earlier (higher segment numbers) may hold the point first.
            EXPECT_GE(segment, c.segment) << i << " " << k << " " << along << " " << off;
          }
        }
      }
    }
  }
}
