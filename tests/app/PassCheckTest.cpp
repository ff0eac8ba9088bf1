#include "PassCheck.h"

#include "ArmCollisionModel.h"
#include "ArmValidity.h"
#include "RobotGeometry.h"
#include "Servo.h"
#include "SingleConfRRT.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Degrees = std::array<double, 6>;

const double kPi = std::acos(-1.0);
// The left Move's start and the right arm's Start posture: both clear of every obstacle point
// and about 207 mm apart.
const Degrees kLeftHome = {0, -85, 245, 0, -5.9, -89};
const Degrees kRightStart = {180, -124, -34, 0, 0, 0};

Degrees With(Degrees q, int joint, double degrees) {
  q[joint - 1] = degrees;
  return q;
}

// One pass-file line, radians.
std::string Pass(const Degrees& left, const Degrees& right) {
  std::string line = "Left:";
  char number[32];
  for (int j = 0; j < 12; ++j) {
    std::snprintf(number, sizeof number, "%.9g", (j < 6 ? left[j] : right[j - 6]) * kPi / 180);
    line += number;
    line += j == 5 ? ",Right:" : j == 11 ? "\n" : ",";
  }
  return line;
}

struct Checked {
  std::vector<PassCheckFinding> findings;
  std::vector<std::string> lines;
  PassCheckSummary summary;
};

// The planner's cylinders: the findings these tests pin are theirs.
PassCheckOptions PlannerOptions() {
  PassCheckOptions options;
  options.shapes = ArmShapes::kPlanner;
  return options;
}

Checked Check(const std::string& text, const PassCheckOptions& options = PlannerOptions(),
              std::size_t maxLines = kPassFileMaxLines) {
  Checked c;
  std::FILE* f = std::tmpfile();
  if (f == nullptr) {
    ADD_FAILURE() << "no temporary file";
    return c;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  c.summary = CheckPassStream(
      f, options,
      [&](const PassCheckFinding& finding) {
        c.findings.push_back(finding);
        c.lines.push_back(FormatPassCheckFinding(finding));
      },
      maxLines);
  std::fclose(f);
  return c;
}

// The first built-in point inside the arm in that posture and the segment that holds it,
// straight from a fresh collision model.
struct Hit {
  std::size_t index;
  int segment;
};
Hit FirstHit(const Degrees& q, bool leftArm) {
  CArmCollisionModel model;
  double radians[6];
  for (int j = 0; j < 6; ++j) radians[j] = q[j] * kPi / 180;
  model.SetJointAngles(radians);
  const CObstaclePoints& points = BuiltInObstaclePoints();
  for (std::size_t i = 0; i < points.Size(); ++i) {
    const double p[3] = {points.m_x[i], points.m_y[i], points.m_z[i]};
    if (model.PointCollides(p, leftArm))
      for (int s = 5; s >= 2; --s)
        if (model.m_hitCount[s] != 0) return {i, s};
  }
  return {points.Size(), 0};
}

double Gap(const Degrees& left, const Degrees& right) {
  CArmCollisionModel l, r;
  double ql[6], qr[6];
  for (int j = 0; j < 6; ++j) {
    ql[j] = left[j] * kPi / 180;
    qr[j] = right[j] * kPi / 180;
  }
  l.SetJointAngles(ql);
  r.SetJointAngles(qr);
  return ArmsCapsuleGap(l, r);
}

TEST(PassCheck, BuiltInPointsAreThePlanners) {
  const CObstaclePoints& points = BuiltInObstaclePoints();
  CSingleConfRRT planner;
  planner.BuildObstacles();
  EXPECT_EQ(points.m_x, planner.m_obstacle_x);
  EXPECT_EQ(points.m_y, planner.m_obstacle_y);
  EXPECT_EQ(points.m_z, planner.m_obstacle_z);
  ASSERT_EQ(points.Size(), 88u);
}

TEST(PassCheck, WaypointInsideAnObstacleIsReportedAtItsLineAfterTheMotionIntoIt) {
  const Degrees inside = With(kLeftHome, 5, -70);
  const Checked c = Check(Pass(kLeftHome, kRightStart) + Pass(inside, kRightStart));
  const std::vector<std::string> expected = {
      "line 2: left arm hits obstacle point 90 180 1200 with segment 5 on the way from line 1, 60% along",
      "line 2: left arm hits obstacle point 90 100 1200 with segment 5 at the waypoint",
  };
  EXPECT_EQ(c.lines, expected);
  EXPECT_EQ(c.summary.lines, 2u);
  EXPECT_EQ(c.summary.problems, 2u);
  ASSERT_EQ(c.findings.size(), 2u);

  const PassCheckFinding& atWaypoint = c.findings[1];
  EXPECT_EQ(atWaypoint.arm, PassCheckArm::kLeft);
  EXPECT_EQ(atWaypoint.fromLine, 0u);
  const Hit hit = FirstHit(inside, true);
  EXPECT_EQ(atWaypoint.pointIndex, hit.index);
  EXPECT_EQ(atWaypoint.segment, hit.segment);

  // Only joint 5 turns: the reported sample collides, and a degree before it nothing does.
  const PassCheckFinding& onTheWay = c.findings[0];
  EXPECT_EQ(onTheWay.fromLine, 1u);
  const double travel = -70 - -5.9;
  EXPECT_EQ(FirstHit(With(kLeftHome, 5, -5.9 + onTheWay.along * travel), true).index,
            onTheWay.pointIndex);
  EXPECT_EQ(FirstHit(With(kLeftHome, 5, -5.9 + onTheWay.along * travel + 1), true).segment, 0);
}

TEST(PassCheck, MotionBetweenCleanWaypointsThroughAPointIsReportedOnTheWay) {
  const Degrees from = With(kLeftHome, 5, -30), to = With(kLeftHome, 5, -110);
  const std::string text = Pass(from, kRightStart) + Pass(to, kRightStart);
  const Checked c = Check(text);
  EXPECT_EQ(c.lines, std::vector<std::string>{"line 2: left arm hits obstacle point 90 160 1200 "
                                              "with segment 5 on the way from line 1, 19% along"});
  ASSERT_EQ(c.findings.size(), 1u);
  const double along = c.findings[0].along;
  EXPECT_NE(FirstHit(With(kLeftHome, 5, -30 - 80 * along), true).segment, 0);
  EXPECT_EQ(FirstHit(With(kLeftHome, 5, -30 - 80 * along + 1), true).segment, 0);

  // Finer sampling finds the same entry, less than one coarse step earlier.
  PassCheckOptions fine = PlannerOptions();
  fine.resolutionDeg = 0.1;
  const Checked f = Check(text, fine);
  ASSERT_EQ(f.findings.size(), 1u);
  EXPECT_LE(f.findings[0].along, along);
  EXPECT_GT(f.findings[0].along, along - 1.0 / 80);

  // So coarse that no sample lies between the waypoints: the proof still finds the hit, at the
  // moment it found it (the resolution only names the first offending sample).
  PassCheckOptions coarse = PlannerOptions();
  coarse.resolutionDeg = 90;
  const Checked c90 = Check(text, coarse);
  ASSERT_EQ(c90.findings.size(), 1u);
  EXPECT_EQ(c90.findings[0].kind, PassCheckKind::kObstacle);
  EXPECT_FALSE(c90.findings[0].unproved);
  EXPECT_NEAR(c90.findings[0].along, along, 1.0 / 80);
}

// Every joint turns at the same speed and stops at its own target, so a joint with less to turn
// waits for the others: the path is not the straight line between the waypoints, and it can hit
// where the straight line does not, or miss where it hits.
TEST(PassCheck, JointsWithLessToTurnArriveFirst) {
  struct Case {
    Degrees from, to;
    bool straightLineHits;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {With(With(kLeftHome, 2, 18), 5, -11), With(With(kLeftHome, 2, -82), 5, -41), false,
       {"line 2: left arm hits obstacle point 90 160 1200 with segment 5 on the way from line 1, 30% along"}},
      {With(With(kLeftHome, 2, -82), 3, 20), With(With(kLeftHome, 2, 38), 3, -56), true, {}},
  };
  for (const Case& k : cases) {
    bool hits = false;
    for (int i = 1; i < 400; ++i) {
      Degrees q;
      for (int j = 0; j < 6; ++j) q[j] = k.from[j] + (k.to[j] - k.from[j]) * i / 400.0;
      hits = hits || FirstHit(q, true).segment != 0;
    }
    EXPECT_EQ(hits, k.straightLineHits);
    EXPECT_EQ(Check(Pass(k.from, kRightStart) + Pass(k.to, kRightStart)).lines, k.expected);
  }
}

TEST(PassCheck, RightArmSwungIntoTheLeftAndTheSameFileWithTheArmsApart) {
  // Right joint 1 from 180 to -120 degrees: the shorter way, up through the stop, sweeps the
  // right arm across the left one.
  const Degrees into = With(kRightStart, 1, -120);
  const Checked c = Check(Pass(kLeftHome, kRightStart) + Pass(kLeftHome, into));
  const std::vector<std::string> expected = {
      "line 2: the arms come within 0 mm of each other on the way from line 1, 70% along",
      "line 2: the arms come within 0 mm of each other at the waypoint",
  };
  EXPECT_EQ(c.lines, expected);
  ASSERT_EQ(c.findings.size(), 2u);
  EXPECT_LT(c.findings[0].distanceMm, 0);
  EXPECT_NEAR(c.findings[1].distanceMm, Gap(kLeftHome, into), 1e-3);
  EXPECT_LT(c.findings[1].distanceMm, -50);

  // To 60 degrees, written as -300: the servo wraps it and turns down the shorter way, away from
  // the left arm (the longer way would pass through -120).
  const std::string apart = Pass(kLeftHome, kRightStart) + Pass(kLeftHome, With(kRightStart, 1, -300));
  const Checked a = Check(apart);
  EXPECT_TRUE(a.lines.empty());
  EXPECT_EQ(a.summary.problems, 0u);

  // A clearance wider than the arms' start gap: the gap at the start and early in the motion,
  // rounded up to a tenth of a millimetre.
  PassCheckOptions wide = PlannerOptions();
  wide.clearanceMm = 250;
  const Checked w = Check(apart, wide);
  const double startGap = Gap(kLeftHome, kRightStart);
  ASSERT_GT(startGap, 200);
  char first[96];
  std::snprintf(first, sizeof first, "line 1: the arms come within %.9g mm of each other at the waypoint",
                std::ceil(startGap * 10) / 10);
  ASSERT_EQ(w.lines.size(), 2u);
  EXPECT_EQ(w.lines[0], first);
  EXPECT_EQ(w.lines[1].rfind("line 2: the arms come within ", 0), 0u);
  EXPECT_NE(w.lines[1].find(" mm of each other on the way from line 1, 1% along"), std::string::npos);
  EXPECT_LT(w.findings[1].distanceMm, 250);
}

TEST(PassCheck, MalformedLinesAreReportedAndCheckedWithTheValuesThePlaybackUses) {
  const Degrees inside = With(kLeftHome, 5, -70);
  // Line 3 gives the first two values only and keeps joint 5 of line 2 inside the obstacle; the
  // empty line 4 repeats it all.
  const std::string left3 = Pass(kLeftHome, kRightStart).substr(0, std::string("Left:0,-1.48352986").size());
  ASSERT_EQ(left3, "Left:0,-1.48352986");
  const Checked c = Check(Pass(kLeftHome, kRightStart) + Pass(inside, kRightStart) + left3 +
                          " ,0,0\n" + "\n");
  const std::vector<std::string> expected = {
      "line 2: left arm hits obstacle point 90 180 1200 with segment 5 on the way from line 1, 60% along",
      "line 2: left arm hits obstacle point 90 100 1200 with segment 5 at the waypoint",
      "line 3: malformed from value 3, the previous line's values kept from there",
      "line 3: left arm hits obstacle point 90 100 1200 with segment 5 at the waypoint",
      "line 4: malformed from value 1, the previous line's values kept from there",
      "line 4: left arm hits obstacle point 90 100 1200 with segment 5 at the waypoint",
  };
  EXPECT_EQ(c.lines, expected);
  EXPECT_EQ(c.summary.lines, 4u);

  // A malformed first line keeps zeros, where the two arms overlap.
  const Checked z = Check("Left:0,0\n");
  const std::vector<std::string> zeros = {
      "line 1: malformed from value 3, the previous line's values kept from there",
      "line 1: the arms come within 0 mm of each other at the waypoint",
  };
  EXPECT_EQ(z.lines, zeros);
  ASSERT_EQ(z.findings.size(), 2u);
  EXPECT_NEAR(z.findings[1].distanceMm, Gap({}, {}), 1e-9);
}

TEST(PassCheck, LeftJointsOutsideThePlannersLimitsAfterItsWrap) {
  struct Case {
    int joint;
    double degrees;
    const char* expected;  // nullptr: inside
  };
  const Case cases[] = {
      {1, 28.6478898, "line 1: left joint 1 at 28.64789\u00b0 is outside the planner's limits -50..20"},
      // Just outside: seven digits would show the limit itself.
      {1, 20.0000025, "line 1: left joint 1 at 20.0000028\u00b0 is outside the planner's limits -50..20"},
      {1, 19.9999995, nullptr},
      {1, 343.774677, nullptr},  // one turn down: -16.2
      {1, -60, "line 1: left joint 1 at -60\u00b0 is outside the planner's limits -50..20"},
      {2, 90, "line 1: left joint 2 at 90\u00b0 is outside the planner's limits -86..80"},
      {3, 245, nullptr},
      {3, -100, "line 1: left joint 3 at -100\u00b0 is outside the planner's limits -60..250"},
      {4, 200, nullptr},
      {5, 5.72957795, "line 1: left joint 5 at 5.729578\u00b0 is outside the planner's limits -120..0"},
      {5, -125, "line 1: left joint 5 at -125\u00b0 is outside the planner's limits -120..0"},
      {6, -200, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.degrees);
    const Checked c = Check(Pass(With(kLeftHome, k.joint, k.degrees), kRightStart));
    std::vector<std::string> limits;
    for (std::size_t i = 0; i < c.findings.size(); ++i)
      if (c.findings[i].kind == PassCheckKind::kJointLimit) limits.push_back(c.lines[i]);
    if (k.expected == nullptr) {
      EXPECT_TRUE(limits.empty());
    } else {
      // The file's single-precision radians, shown in degrees to seven digits.
      ASSERT_EQ(limits.size(), 1u);
      EXPECT_EQ(limits[0], k.expected);
    }
  }
  // The right arm has no limits of its own: its Start posture is far outside the left ones.
  EXPECT_TRUE(Check(Pass(kLeftHome, {180, -124, 300, 0, 90, 0})).findings.empty());
}

TEST(PassCheck, FileLongerThanThePlaybackTakes) {
  const std::string line = Pass(kLeftHome, kRightStart);
  const Checked c = Check(line + line + line, {}, 2);
  EXPECT_EQ(c.summary.lines, 2u);
  EXPECT_EQ(c.lines, std::vector<std::string>{
                         "line 3: the file goes on past 2 lines, so the playback refuses all of it"});
}

}  // namespace

// What falls between the 1-degree samples: a point that the servo's motion carries the left arm
// over half way between two samples is reported, at that moment, where sampling alone missed it.
TEST(PassCheck, APointBetweenSamplesIsReported) {
  const Degrees from = kLeftHome, to = With(With(kLeftHome, 1, -40), 2, 55);
  // The motion as the servo makes it: every joint at the same speed; 140 samples of 1 degree.
  const int samples = 140;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> offset(-60, 60);
  const auto at = [&](double k, double q[6]) {
    for (int j = 0; j < 6; ++j) {
      const double d = to[j] - from[j];
      q[j] = (from[j] + std::copysign(std::min(std::fabs(d), k), d)) * kPi / 180;
    }
  };
  PassCheckOptions sampled = PlannerOptions();
  sampled.sound = false;
  int found = 0;
  for (int k = 5; k < samples - 5 && found < 3; k += 3) {
    double before[6], middle[6], after[6];
    at(k, before);
    at(k + 0.5, middle);
    at(k + 1, after);
    CArmCollisionModel model;
    model.SetJointAngles(middle);
    const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
    // Points about the tip's end at the middle moment: one that only that moment holds.
    for (int n = 0; n < 4000; ++n) {
      double p[3];
      for (int i = 0; i < 3; ++i)
        p[i] = tip.start[i] + tip.unit[i] * tip.length + offset(rng);
      const auto inside = [&](const double q[6]) { return CArmCollisionModel::CollidingSegment(q, p, true) != 0; };
      if (!inside(middle) || inside(before) || inside(after)) continue;
      CObstaclePoints points;
      points.Append(p[0], p[1], p[2]);
      PassCheckOptions options = PlannerOptions();
      options.obstacles = &points;
      sampled.obstacles = &points;
      const std::string text = Pass(from, kRightStart) + Pass(to, kRightStart);
      const auto obstacleFindings = [](const Checked& c) {
        std::vector<std::pair<PassCheckFinding, std::string>> out;
        for (std::size_t i = 0; i < c.findings.size(); ++i)
          if (c.findings[i].kind == PassCheckKind::kObstacle) out.push_back({c.findings[i], c.lines[i]});
        return out;
      };
      // Sampling sees it nowhere (at another sample it would not be the case wanted).
      if (!obstacleFindings(Check(text, sampled)).empty()) continue;
      const auto proved = obstacleFindings(Check(text, options));
      ASSERT_EQ(proved.size(), 1u);
      const PassCheckFinding& f = proved[0].first;
      EXPECT_EQ(f.kind, PassCheckKind::kObstacle);
      EXPECT_EQ(f.fromLine, 1u);
      EXPECT_NEAR(f.along * samples, k + 0.5, 0.5);
      EXPECT_EQ(proved[0].second.rfind("line 2: left arm hits obstacle point ", 0), 0u) << proved[0].second;
      ++found;
      break;
    }
  }
  EXPECT_GE(found, 2);
}

// The servo rests up to a degree short of a line, and from there a joint's shorter way to the
// next line may be the other way round: a turn within that band of a half turn is reported,
// whichever way it would go from the line's own angles; one just outside the band is not.
TEST(PassCheck, TurnsWithinTheServosBandOfAHalfTurnAreReported) {
  struct Case {
    bool leftArm;
    int joint;
    double from, via, to;  // the joint's angle on lines 1, 2 and 3, degrees
    bool reported;
    const char* text;      // the finding on line 3, when reported
  };
  const Case cases[] = {
      {false, 1, 60, 70, 249.5, true,
       "line 3: right joint 1 turns 179.5\u00b0 from line 2, within the servo's 1\u00b0 band of a half turn: it may "
       "go either way round"},
      {false, 1, 60, 70, -109.5, true,
       "line 3: right joint 1 turns -179.5\u00b0 from line 2, within the servo's 1\u00b0 band of a half turn: it "
       "may go either way round"},
      {true, 4, 0, 10, -169.2, true,
       "line 3: left joint 4 turns -179.2\u00b0 from line 2, within the servo's 1\u00b0 band of a half turn: it "
       "may go either way round"},
      {false, 1, 60, 70, 248.9, false, ""},
      {true, 4, 0, 10, -168.9, false, ""},
  };
  for (const Case& c : cases) {
    Degrees left = kLeftHome, right = kRightStart;
    Degrees& arm = c.leftArm ? left : right;
    std::string text;
    for (double angle : {c.from, c.via, c.to}) {
      arm[c.joint - 1] = angle;
      text += Pass(left, right);
    }
    const Checked checked = Check(text);
    std::vector<std::string> halfTurns;
    for (std::size_t i = 0; i < checked.findings.size(); ++i)
      if (checked.findings[i].kind == PassCheckKind::kHalfTurn) {
        EXPECT_EQ(checked.findings[i].line, 3u);
        EXPECT_EQ(checked.findings[i].fromLine, 2u);
        EXPECT_EQ(checked.findings[i].joint, c.joint);
        halfTurns.push_back(checked.lines[i]);
      }
    if (c.reported) {
      ASSERT_EQ(halfTurns.size(), 1u) << c.to;
      EXPECT_EQ(halfTurns[0], c.text);
      EXPECT_GE(checked.summary.problems, 1u);
    } else {
      EXPECT_TRUE(halfTurns.empty()) << c.to;
    }
  }
}

// Both arms at zero but the right joint 1: the shorter way from line 2 is clear, but the servo,
// resting short of line 2, turns the other way round through the left arm.
TEST(PassCheck, HalfTurnThatPassesTheShorterWayIsStillReported) {
  const Degrees zero = {};
  std::string text;
  for (double angle : {60.0, 70.0, 249.5}) text += Pass(zero, With(zero, 1, angle));
  PassCheckOptions options = PlannerOptions();
  options.resolutionDeg = 0.001;
  const Checked checked = Check(text, options);
  ASSERT_EQ(checked.lines.size(), 1u);
  EXPECT_EQ(checked.findings[0].kind, PassCheckKind::kHalfTurn);
  EXPECT_EQ(FormatPassCheckSummary(checked.summary), "checked 3 lines: 1 problems");
  // The way round the servo takes from a degree short of line 2 is not clear.
  const std::string otherWay = Pass(zero, With(zero, 1, 69.0)) + Pass(zero, With(zero, 1, 249.5));
  const Checked other = Check(otherWay, options);
  bool hits = false;
  for (const PassCheckFinding& f : other.findings) hits = hits || f.kind == PassCheckKind::kObstacle || f.kind == PassCheckKind::kArmsClose;
  EXPECT_TRUE(hits);
}

// A point that the first line's posture all but touches: the motion away from it cannot be proved
// clear from its very start, and that is reported (the waypoint itself holds no point).
TEST(PassCheck, MotionThatCannotBeProvedFromItsStartIsReported) {
  double q[6];
  for (int j = 0; j < 6; ++j) q[j] = kLeftHome[j] * kPi / 180;
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CArmCollisionModel::CylinderGeometry tip = model.CylinderAt(0, true);
  const double side[3] = {-tip.unit[1], tip.unit[0], 0};
  const double n = std::hypot(side[0], side[1]);
  CObstaclePoints points;
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = tip.start[i] + tip.unit[i] * tip.length / 2 + side[i] / n * (tip.radius + 5e-4);
  points.Append(p[0], p[1], p[2]);
  PassCheckOptions options = PlannerOptions();
  options.obstacles = &points;
  const Checked c = Check(Pass(kLeftHome, kRightStart) + Pass(With(kLeftHome, 5, -40), kRightStart), options);
  ASSERT_EQ(c.findings.size(), 1u);
  EXPECT_EQ(c.findings[0].kind, PassCheckKind::kObstacle);
  EXPECT_TRUE(c.findings[0].unproved);
  EXPECT_EQ(c.lines[0], "line 2: left arm cannot be proved clear of obstacle point " + [&] {
    char text[96];
    std::snprintf(text, sizeof text, "%.9g %.9g %.9g", p[0], p[1], p[2]);
    return std::string(text);
  }() + " (nearest segment 5) on the way from line 1, 1% along");
}

namespace {

// The left arm at its Start target.
const Degrees kLeftStart = {0, -67, 229, 0, -5.74, -89.96};
void LeftStart(double q[6]) {
  for (int j = 0; j < 6; ++j) q[j] = kLeftStart[j] * kPi / 180;
}

// A point beyond the left arm's finger tip at the Start postures, `beyond` mm past what the
// finger itself and the world's box around the point take.
std::string FingerTipScene(double beyond, CObstaclePoints& points) {
  double q[6];
  LeftStart(q);
  Capsule bodies[kArmBodies];
  ArmBodyCapsules(true, q, bodies);
  const Capsule& finger = bodies[7];
  const cv::Vec3d along = (finger.b - finger.a) / cv::norm(finger.b - finger.a);
  const cv::Vec3d p = finger.b + along * (finger.radius + kObstaclePointReachMm + beyond);
  points.Append(p[0], p[1], p[2]);
  return Pass(kLeftStart, kRightStart);
}

}  // namespace

// The playback rests anywhere within a degree of a line's angles: with the robot's shapes each
// body keeps room for that band, as far as the band can move it in the line's configuration,
// and the finding says what it needs.
TEST(PassCheck, TheRobotsShapesKeepRoomForTheServosBand) {
  double most[8], band[8], q[6];
  const double still[6] = {};
  BodyMarginsForJointBand(kServoDeadBand, most);
  LeftStart(q);
  BodyMarginsForJointBandAt(true, q, kServoDeadBand, still, band);
  // A degree of every joint swings the finger tip this far here, less than in the arm's farthest
  // reach.
  EXPECT_GT(band[7], 10.0);
  EXPECT_LT(band[7], 0.8 * most[7]);
  for (const double beyond : {0.5 * band[7], band[7] + 0.5}) {
    SCOPED_TRACE(beyond);
    CObstaclePoints points;
    const std::string file = FingerTipScene(beyond, points);
    PassCheckOptions options;
    options.obstacles = &points;
    const Checked robot = Check(file, options);
    if (beyond > band[7]) {
      EXPECT_TRUE(robot.findings.empty()) << robot.lines[0];
      continue;
    }
    ASSERT_EQ(robot.findings.size(), 1u);
    const int body = robot.findings[0].body;  // either finger: they stand 30 mm apart
    ASSERT_TRUE(body == 6 || body == 7) << body;
    EXPECT_NEAR(robot.findings[0].needMm, band[body] + kObstaclePointReachMm, 1e-6);  // the line as written
    EXPECT_EQ(robot.lines[0].rfind("line 1: left finger ", 0), 0u) << robot.lines[0];
    EXPECT_NE(robot.lines[0].find(" needed at the waypoint"), std::string::npos) << robot.lines[0];
    // The planner's cylinders end at the hand: the point is nothing to them.
    options.shapes = ArmShapes::kPlanner;
    EXPECT_TRUE(Check(file, options).findings.empty());
  }
}
