// The robot's own shapes in the validity test and the sound motion check.
#include "ArmValidity.h"
#include "MotionPlanner.h"
#include "RobotShapes.h"
#include "SegmentDistance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr double kDeg = std::numbers::pi / 180;

ArmSurroundings RobotAround(const CObstaclePoints* points = nullptr) {
  ArmSurroundings around;
  around.shapes = ArmShapes::kRobot;
  around.obstacles = points;
  return around;
}

TEST(RobotShapes, SegmentBoxDistanceIsTheLeastOverTheSegment) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-300, 300), side(1, 200);
  for (int n = 0; n < 300; ++n) {
    const cv::Vec3d a(coordinate(random), coordinate(random), coordinate(random));
    // Some segments parallel to an axis, some of one point.
    cv::Vec3d b(coordinate(random), coordinate(random), coordinate(random));
    if (n % 5 == 1) b = cv::Vec3d(b[0], a[1], a[2]);
    if (n % 7 == 2) b = a;
    const cv::Vec3d lo(coordinate(random), coordinate(random), coordinate(random));
    const cv::Vec3d hi = lo + cv::Vec3d(side(random), side(random), side(random));
    double sampled = HUGE_VAL;
    for (int i = 0; i <= 20000; ++i) {
      const cv::Vec3d p = a + (b - a) * (i / 20000.0);
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        const double out = std::max({lo[k] - p[k], 0.0, p[k] - hi[k]});
        s += out * out;
      }
      sampled = std::min(sampled, std::sqrt(s));
    }
    const double exact = SegmentBoxDistance(a, b, lo, hi);
    EXPECT_LE(exact, sampled + 1e-9) << n;
    EXPECT_GE(exact, sampled - 0.05) << n;  // the sampling's step is at most 0.05 mm
  }
}

// A turn of joint j by d moves no point of body k farther than d times its sweep radius.
TEST(RobotShapes, SweepRadiiBoundHowFarTheBodiesMove) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi);
  const double d = 1e-4;
  for (int n = 0; n < 200; ++n) {
    double q[6];
    for (double& v : q) v = angle(random);
    Capsule before[kArmBodies];
    ArmBodyCapsules(n % 2 == 0, q, before);
    for (int j = 0; j < 6; ++j) {
      double turned[6];
      std::copy(q, q + 6, turned);
      turned[j] += d;
      Capsule after[kArmBodies];
      ArmBodyCapsules(n % 2 == 0, turned, after);
      for (int k = 0; k < kArmBodies; ++k) {
        // The segment's ends and the capsule's reach across (radius) both move with it.
        const double moved = std::max(cv::norm(after[k].a - before[k].a), cv::norm(after[k].b - before[k].b));
        if (k < kFirstMovingBody) {
          EXPECT_LT(moved, 1e-9) << "the shoulder column turns about its own axis only";
          continue;
        }
        EXPECT_LE(moved, d * std::max(0.0, BodySweepRadius(j, k) - kArmBody[k].radius) + 1e-9) << j << " " << k;
      }
    }
  }
}

// A configuration's own band margins bound how far its bodies move when every joint stands up to
// the band off any configuration within the travel of it, and are never more than the
// configuration-free ones.
TEST(RobotShapes, BandMarginsOfAConfigurationBoundTheBand) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> angle(-std::numbers::pi, std::numbers::pi), unit(-1.0, 1.0);
  const double band = std::numbers::pi / 180;
  double most[kArmBodies];
  BodyMarginsForJointBand(band, most);
  double gain = 0.0;
  for (int n = 0; n < 400; ++n) {
    const bool left = n % 2 == 0;
    double q[6], travel[6];
    for (int j = 0; j < 6; ++j) {
      q[j] = angle(random);
      travel[j] = n % 4 < 2 ? 0.0 : 0.2 * std::fabs(unit(random));
    }
    double margins[kArmBodies];
    BodyMarginsForJointBandAt(left, q, band, travel, margins);
    Capsule at[kArmBodies];
    ArmBodyCapsules(left, q, at);
    for (int k = 0; k < kArmBodies; ++k) {
      EXPECT_LE(margins[k], most[k] + 1e-12);
      gain += most[k] - margins[k];
    }
    for (int trial = 0; trial < 20; ++trial) {
      // A configuration within the travel of q, then one within the band of that (its corners
      // among them), against the body at that configuration.
      double within[6], off[6];
      for (int j = 0; j < 6; ++j) within[j] = q[j] + travel[j] * unit(random);
      for (int j = 0; j < 6; ++j) off[j] = within[j] + band * (trial < 10 ? (unit(random) < 0 ? -1 : 1) : unit(random));
      Capsule from[kArmBodies], to[kArmBodies];
      ArmBodyCapsules(left, within, from);
      ArmBodyCapsules(left, off, to);
      for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
        const double moved = std::max(cv::norm(to[k].a - from[k].a), cv::norm(to[k].b - from[k].b));
        EXPECT_LE(moved, margins[k] + 1e-9) << n << " " << k;
      }
    }
  }
  EXPECT_GT(gain, 0.0);
}

TEST(RobotShapes, TheRestingPosturesAreClearAndTheBodyCounts) {
  const ArmSurroundings around = RobotAround();
  const JointVector left = StartTarget(true), right = StartTarget(false);
  ValidityProblem problem;
  EXPECT_TRUE(ArmConfigurationValid(true, left.data(), right.data(), around, &problem)) << RobotProblemText(problem);
  EXPECT_TRUE(ArmConfigurationValid(false, right.data(), left.data(), around, &problem)) << RobotProblemText(problem);
  const double zero[6] = {};
  EXPECT_TRUE(ArmConfigurationValid(true, zero, nullptr, around, &problem)) << RobotProblemText(problem);

  // The left upper arm turned straight down puts the forearm into the torso, which the planner's
  // model does not hold.
  const double down[6] = {0, -90 * kDeg, 90 * kDeg, 0, 0, 0};
  ASSERT_FALSE(ArmConfigurationValid(true, down, nullptr, around, &problem));
  EXPECT_EQ(problem.kind, ValidityProblem::Kind::kBody);
  EXPECT_EQ(RobotProblemText(problem), "left link 3 with the torso");
  ArmSurroundings planner;
  EXPECT_TRUE(ArmConfigurationValid(true, down, nullptr, planner));
}

// The upper arm, which the planner's cylinders leave out, holds a point in front of the shoulder.
TEST(RobotShapes, TheUpperArmHoldsPointsAndTheWorldsBoxesCount) {
  const double zero[6] = {};
  Capsule bodies[kArmBodies];
  ArmBodyCapsules(true, zero, bodies);
  const cv::Vec3d mid = 0.5 * (bodies[1].a + bodies[1].b);
  for (double off : {0.0, 29.0 + 4.0, 29.0 + 4.5}) {
    CObstaclePoints points;
    points.Append(mid[0], mid[1], mid[2] + off);
    ValidityProblem problem;
    const bool valid = ArmConfigurationValid(true, zero, nullptr, RobotAround(&points), &problem);
    // A point's box reaches 4.33 mm beyond it.
    EXPECT_EQ(valid, off > 29.0 + kObstaclePointReachMm) << off;
    if (!valid) {
      EXPECT_EQ(RobotProblemText(problem).rfind("left link 2 with obstacle point", 0), 0u);
    }
  }
}

// The validity test looks at the boxes around the bodies and the parts before their exact gaps;
// its answers are those of the exact gaps alone, at every clearance, and a configuration that is
// not a number is never valid.
TEST(RobotShapes, TheBodiesBoxesChangeNoAnswer) {
  const CObstaclePoints none;
  const std::vector<FixedPart>& parts = RobotFixedParts();
  const ArmLimits& limits = MotionLimits(true);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (double clearance : {-5.0, 0.0, 3.0, 40.0}) {
    ArmSurroundings around = RobotAround(&none);
    around.armClearanceMm = clearance;
    int valid = 0, invalid = 0;
    for (int n = 0; n < 3000; ++n) {
      double left[6], right[6];
      for (int j = 0; j < 6; ++j) {
        left[j] = limits.min[j] + unit(gen) * (limits.max[j] - limits.min[j]);
        right[j] = (2 * unit(gen) - 1) * std::numbers::pi;
      }
      Capsule l[kArmBodies], r[kArmBodies];
      ArmBodyCapsules(true, left, l);
      ArmBodyCapsules(false, right, r);
      bool exact = true;
      for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
        for (const FixedPart& part : parts)
          if (BodyMeetsPart(true, k, part) && !(CapsulePartGap(l[k], part) >= clearance)) exact = false;
        for (int m = kFirstMovingBody; m < kArmBodies; ++m)
          if (!(CapsuleGap(l[k], r[m]) >= clearance)) exact = false;
      }
      ASSERT_EQ(ArmConfigurationValid(true, left, right, around), exact) << clearance << " " << n;
      exact ? ++valid : ++invalid;
    }
    // Both answers are tested.
    EXPECT_GT(valid, 100) << clearance;
    EXPECT_GT(invalid, 100) << clearance;
  }
  // Either arm not a number, tested or held.
  for (bool left : {true, false}) {
    const JointVector start = StartTarget(left), other = StartTarget(!left);
    for (int j = 0; j < 6; ++j) {
      JointVector q = start;
      q[j] = std::nan("");
      EXPECT_FALSE(ArmConfigurationValid(left, q.data(), other.data(), RobotAround(&none))) << left << j;
      EXPECT_FALSE(ArmConfigurationValid(!left, other.data(), q.data(), RobotAround(&none))) << left << j;
    }
  }
}

}  // namespace

namespace {

// The margin keeps 1 mm along the way; near a start that keeps less it keeps what the anchor says
// (the planner's: half of what the start keeps), growing back within a few degrees of the start.
TEST(RobotShapes, TheMarginShrinksOnlyNearAnEndThatKeepsLess) {
  const JointVector start = StartTarget(true), right = StartTarget(false);
  Capsule bodies[kArmBodies];
  ArmBodyCapsules(true, start.data(), bodies);
  // A point 0.4 mm beyond what the hand body and the point's world box may take, beside the
  // middle of the hand.
  const Capsule& hand = bodies[5];
  const cv::Vec3d axis = (hand.b - hand.a) / cv::norm(hand.b - hand.a);
  cv::Vec3d across = axis.cross(cv::Vec3d(0, 1, 0));
  across /= cv::norm(across);
  CObstaclePoints points;
  const cv::Vec3d beside = 0.5 * (hand.a + hand.b) + across * (hand.radius + kObstaclePointReachMm + 0.4);
  points.Append(beside[0], beside[1], beside[2]);
  ArmSurroundings around = RobotAround(&points);
  const double kept = ArmConfigurationClearance(true, start.data(), right.data(), around, 1.0);
  ASSERT_NEAR(kept, 0.4, 0.05);

  ArmSurroundings anchored = around;
  anchored.marginMm = 1.0;
  anchored.anchorCount = 1;
  anchored.anchors[0].keptMm = kept;
  std::copy(start.begin(), start.end(), anchored.anchors[0].q);
  EXPECT_DOUBLE_EQ(MarginAt(anchored, true, start.data()), kept);
  JointVector near = start, far = start;
  near[0] += 1e-5;  // the hand moves about 10 µm
  far[0] += kMarginGrowsWithinRad;
  EXPECT_GT(MarginAt(anchored, true, near.data()), kept);
  EXPECT_LT(MarginAt(anchored, true, near.data()), kept + 0.05);
  EXPECT_DOUBLE_EQ(MarginAt(anchored, true, far.data()), 1.0);
  EXPECT_DOUBLE_EQ(MarginAt(anchored, false, right.data()), 1.0);  // the other arm has no anchor

  // A motion out of the tight spot plans, and away from the start every node keeps the full
  // millimetre beyond what the point needs.
  MotionRequest request;
  request.leftArm = true;
  request.start = start;
  request.other = right.data();
  request.around.obstacles = &points;
  request.seed = 1;
  const MotionResult result = PlanMotionTo(request, 450, 150, 1100);
  ASSERT_TRUE(result.Planned()) << MotionFailureText(result, true);
  for (std::size_t i = 1; i < result.path.size(); ++i)
    EXPECT_GE(ArmConfigurationClearance(true, result.path[i].data(), right.data(), around, 10.0),
              std::min(1.0, MarginAt(result.proved, true, result.path[i].data())) - 1e-9)
        << i;
  EXPECT_DOUBLE_EQ(MarginAt(result.proved, true, result.path.back().data()), 1.0);
}

}  // namespace
