/*
 * Decides whether an arm's pose, or a whole motion of both arms, keeps its clearance from obstacle
 * points and from the other arm. Surroundings that use the robot's own shapes are handed to the
 * Robot functions, with body margins tightened first when a joint band is set; otherwise each arm
 * is tested here as four cylinders. A pose is tested against the obstacles first and the other arm
 * second. A motion is proved by advancing t from 0 to 1 in steps too short for a cylinder to use
 * up its measured slack, and what cannot be proved counts as not clear. The built-in obstacle sets
 * are built on first use and then shared by all calls.
 */
#include "ArmValidity.h"

#include "RobotValidity.h"
#include "SegmentDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// A cylinder's axis from a to b with its radius. As a capsule it has rounded ends that stick out
// beyond the flat ones, so a gap between two capsules is never larger than the gap between their
// cylinders, and the arm test errs towards rejecting.
struct CylinderCapsule {
  double a[3], b[3];
  double radius;
};

void ArmCapsules(const CArmCollisionModel& model, bool leftArm, CylinderCapsule out[4]) {
  for (int k = 0; k < 4; ++k) {
    const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, leftArm);
    for (int i = 0; i < 3; ++i) {
      out[k].a[i] = cyl.start[i];
      out[k].b[i] = cyl.start[i] + cyl.unit[i] * cyl.length;
    }
    out[k].radius = cyl.radius;
  }
}

const CObstaclePoints& PointsOf(const ArmSurroundings& around) { return ObstaclePointsOf(around); }

// Whether the arm in the model's configuration holds an obstacle point.
bool HoldsObstacle(CArmCollisionModel& model, bool leftArm, const CObstaclePoints& points, double clearance) {
  // With a clearance the test is strict: a point exactly at the clearance is accepted.
  if (clearance <= 0.0) return points.Collides(model, leftArm);
  for (int k = 0; k < 4; ++k)
    if (points.Clearance(model.CylinderAt(k, leftArm), clearance) < clearance) return true;
  return false;
}

}  // namespace

// Names the obstacle point with the lowest index that the arm holds, and the segment that holds
// it. It sets only the obstacle fields of `problem`, so callers reset the rest beforehand. With no
// positive clearance it also runs a point test that changes the model's hit counts.
bool FirstObstaclePoint(CArmCollisionModel& model, bool leftArm, const CObstaclePoints& points, double clearance,
                        ValidityProblem& problem) {
  std::size_t index = 0;
  int segment = 0;
  // A point inside a cylinder has distance 0, which is not below a clearance of 0, so the distance
  // comparison serves positive clearances only. Here segment 0 means nothing found yet.
  if (clearance > 0.0) {
    const std::size_t count = points.Size();
    for (index = 0; index < count && segment == 0; ++index) {
      const double p[3] = {points.m_x[index], points.m_y[index], points.m_z[index]};
      for (int k = 0; k < 4 && segment == 0; ++k) {
        const CArmCollisionModel::CylinderGeometry cyl = model.CylinderAt(k, leftArm);
        if (CylinderPointDistance(cyl, p) < clearance) segment = cyl.segment;
      }
    }
    if (segment == 0) return false;
    // The for loop raises index once more after the hit before its condition stops it: a hit at
    // point 7 leaves index at 8, and this brings it back to 7.
    --index;
  } else {
    if (!points.FirstInside(model, leftArm, index)) return false;
    // The model's own test of that point counts its hit under the segment whose cylinder took it.
    int before[6];
    std::memcpy(before, model.m_hitCount, sizeof before);
    const double p[3] = {points.m_x[index], points.m_y[index], points.m_z[index]};
    model.PointCollides(p, leftArm);
    // Counting down lets the lowest changed segment win if more than one count changed.
    for (int s = 5; s >= 2; --s)
      if (model.m_hitCount[s] != before[s]) segment = s;
  }
  problem.kind = ValidityProblem::Kind::kObstacle;
  problem.leftArm = leftArm;
  problem.point[0] = points.m_x[index];
  problem.point[1] = points.m_y[index];
  problem.point[2] = points.m_z[index];
  problem.pointIndex = index;
  problem.segment = segment;
  return true;
}

// Distance from p to the solid cylinder with flat ends, 0 inside. The excess along the axis and
// the excess beyond the radius are combined by Pythagoras: with length 100 and radius 50, a point
// 130 along and 90 off the axis has excesses 30 and 40, so the distance is 50.
double CylinderPointDistance(const CArmCollisionModel::CylinderGeometry& cyl, const double p[3]) {
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = p[i] - cyl.start[i];
  const double along = cyl.unit[0] * d[0] + cyl.unit[1] * d[1] + cyl.unit[2] * d[2];
  // Rounding can make the difference slightly negative for a point on the axis; without the max
  // the square root would give NaN.
  const double offAxis = std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along));
  const double axial = along < 0.0 ? -along : (along > cyl.length ? along - cyl.length : 0.0);
  const double radial = std::max(0.0, offAxis - cyl.radius);
  return std::sqrt(axial * axial + radial * radial);
}

const CObstaclePoints& BuiltInObstaclePoints() {
  static const CObstaclePoints points = [] {
    CObstaclePoints p;
    AppendBuiltInObstacles(p);
    return p;
  }();
  return points;
}

// Obstacles given by the caller win over both built-in sets. The table-edge set is copied from the
// front of the built-in set, so it depends on the order in which that set is appended.
const CObstaclePoints& ObstaclePointsOf(const ArmSurroundings& around) {
  if (around.obstacles != nullptr) return *around.obstacles;
  if (around.shapes == ArmShapes::kPlanner) return BuiltInObstaclePoints();
  // The built-in set begins with the table's edge; its chest columns and shoulder bar stand where
  // the robot's own shapes are.
  static const CObstaclePoints tableEdge = [] {
    const CObstaclePoints& all = BuiltInObstaclePoints();
    CObstaclePoints p;
    for (std::size_t i = 0; i < kBuiltInTableEdgePoints; ++i) p.Append(all.m_x[i], all.m_y[i], all.m_z[i]);
    return p;
  }();
  return tableEdge;
}

// Smallest gap over the sixteen capsule pairs, negative by the overlap when two capsules
// intersect. The left arm's model must come first, because each model's cylinders are taken for a
// fixed side.
double ArmsCapsuleGap(const CArmCollisionModel& left, const CArmCollisionModel& right) {
  CylinderCapsule l[4], r[4];
  ArmCapsules(left, true, l);
  ArmCapsules(right, false, r);
  double gap = HUGE_VAL;
  for (const CylinderCapsule& a : l)
    for (const CylinderCapsule& b : r) gap = std::min(gap, SegmentDistance(a.a, a.b, b.a, b.b) - a.radius - b.radius);
  return gap;
}

namespace {

// The surroundings with each body's band margin for the arms where they stand (q[a], nullptr for
// an arm left out) or move (within travel[a] of either end, ends[a][0] and ends[a][1]): the
// larger of the two arms' for each body, as both arms' bodies read one margin each.
ArmSurroundings BandWhere(const ArmSurroundings& around, const double* const ends[2][2], const double* const travel[2]) {
  ArmSurroundings local = around;
  double most[8] = {};
  for (int a = 0; a < 2; ++a) {
    if (ends[a][0] == nullptr) continue;
    double atEnds[2][8];
    for (int e = 0; e < 2; ++e)
      BodyMarginsForJointBandAt(a == 0, ends[a][e] != nullptr ? ends[a][e] : ends[a][0], around.jointBandRad,
                                travel[a], atEnds[e]);
    // The margins at both ends each hold for the whole motion, so the smaller may be used; between
    // the arms the larger is needed. If one arm gives 8 and 6 at its ends and the other 4 at both,
    // the body gets 6.
    for (int k = 0; k < 8; ++k) most[k] = std::max(most[k], std::min(atEnds[0][k], atEnds[1][k]));
  }
  // The band can only lower a margin: with 6 from the band and 5 already in the surroundings, 5
  // stays.
  for (int k = 0; k < 8; ++k) local.bodyMarginMm[k] = std::min(around.bodyMarginMm[k], most[k]);
  return local;
}

// The same for one arm at q and the other, when given, at `other`.
ArmSurroundings BandAt(const ArmSurroundings& around, bool leftArm, const double q[6], const double* other) {
  // A single pose has no travel. The second ends stay null, so BandWhere uses each arm's one pose
  // for both, and a null `other` leaves that arm out.
  static const double kStill[6] = {};
  const double* ends[2][2] = {};
  ends[leftArm ? 0 : 1][0] = q;
  ends[leftArm ? 1 : 0][0] = other;
  const double* const travel[2] = {kStill, kStill};
  return BandWhere(around, ends, travel);
}

}  // namespace

// `other` is the other arm's joint angles; null skips the arm against arm test. On this file's own
// path `problem` is written only when the answer is false, and it is reset first so nothing from
// an earlier call remains.
bool ArmConfigurationValid(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                           ValidityProblem* problem) {
  if (around.shapes == ArmShapes::kRobot && around.jointBandRad > 0.0)
    return RobotConfigurationValid(leftArm, q, other, BandAt(around, leftArm, q, other), problem);
  if (around.shapes == ArmShapes::kRobot) return RobotConfigurationValid(leftArm, q, other, around, problem);
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CObstaclePoints& points = PointsOf(around);
  if (HoldsObstacle(model, leftArm, points, around.obstacleClearanceMm)) {
    if (problem != nullptr) {
      *problem = ValidityProblem();
      FirstObstaclePoint(model, leftArm, points, around.obstacleClearanceMm, *problem);
    }
    return false;
  }
  if (other == nullptr) return true;
  CArmCollisionModel otherModel;
  otherModel.SetJointAngles(other);
  const double gap = leftArm ? ArmsCapsuleGap(model, otherModel) : ArmsCapsuleGap(otherModel, model);
  if (!(gap < around.armClearanceMm) && !std::isnan(gap)) return true;
  if (problem != nullptr) {
    *problem = ValidityProblem();
    problem->kind = ValidityProblem::Kind::kArms;
    problem->gapMm = gap;
  }
  return false;
}

// The room left beyond the required clearances, at most `cap`; negative when the arms are closer
// than their clearance allows.
double ArmConfigurationClearance(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                                 double cap) {
  if (around.shapes == ArmShapes::kRobot && around.jointBandRad > 0.0)
    return RobotConfigurationClearance(leftArm, q, other, BandAt(around, leftArm, q, other), cap);
  if (around.shapes == ArmShapes::kRobot) return RobotConfigurationClearance(leftArm, q, other, around, cap);
  CArmCollisionModel model;
  model.SetJointAngles(q);
  const CObstaclePoints& points = PointsOf(around);
  const double obstacleClearance = std::max(0.0, around.obstacleClearanceMm);
  double best = cap;
  // The query reaches farther by the clearance that is then subtracted, so the result can still
  // reach cap. With cap 50 and clearance 10, a point 35 away gives 25, and nothing within 60 gives
  // 50.
  for (int k = 0; k < 4; ++k)
    best = std::min(best, points.Clearance(model.CylinderAt(k, leftArm), cap + obstacleClearance) - obstacleClearance);
  if (other != nullptr) {
    CArmCollisionModel otherModel;
    otherModel.SetJointAngles(other);
    const double gap = leftArm ? ArmsCapsuleGap(model, otherModel) : ArmsCapsuleGap(otherModel, model);
    best = std::min(best, gap - around.armClearanceMm);
  }
  return best;
}

// Without a curve, each joint turns at its own rate until it has covered its delta and then stands
// still. With rate 2 and delta -0.5 it arrives at t = 0.25 and stays at from - 0.5.
void ArmsMotion::At(double t, double q[12]) const {
  if (curve) {
    curve(t, q);
    return;
  }
  for (int j = 0; j < 12; ++j)
    q[j] = rate[j] > 0.0 ? from[j] + std::copysign(std::min(t * rate[j], std::fabs(delta[j])), delta[j]) : from[j];
}

// Each joint's rate equals the size of its own delta, so all joints of the moving arm arrive
// together at t = 1. Only that arm is tested against obstacles, and the arms against each other
// only when `other` is given.
ArmsMotion ArmsMotion::Straight(bool leftArm, const double a[6], const double b[6], const double* other) {
  ArmsMotion m;
  m.body[leftArm ? 0 : 1] = true;
  m.body[leftArm ? 1 : 0] = false;
  const int own = leftArm ? 0 : 6, theirs = leftArm ? 6 : 0;
  for (int j = 0; j < 6; ++j) {
    m.from[own + j] = a[j];
    m.delta[own + j] = b[j] - a[j];
    m.rate[own + j] = std::fabs(b[j] - a[j]);
    m.from[theirs + j] = other != nullptr ? other[j] : 0.0;
  }
  m.obstacles[leftArm ? 0 : 1] = true;
  m.obstacles[leftArm ? 1 : 0] = false;
  m.arms = other != nullptr;
  return m;
}

// All moving joints share the speed of the longest turn, so shorter turns finish early: with
// deltas 1.0 and 0.25 the second joint stops at t = 0.25. A joint without a delta gets rate 0.
ArmsMotion ArmsMotion::CommonRate(const double from[12], const double delta[12]) {
  ArmsMotion m;
  double longest = 0.0;
  for (int j = 0; j < 12; ++j) longest = std::max(longest, std::fabs(delta[j]));
  for (int j = 0; j < 12; ++j) {
    m.from[j] = from[j];
    m.delta[j] = delta[j];
    m.rate[j] = delta[j] != 0.0 ? longest : 0.0;
  }
  return m;
}

bool ArmsMotionClear(const ArmsMotion& motion, const ArmSurroundings& around, ValidityProblem* problem,
                     std::size_t maxSamples, std::size_t maxWork) {
  if (around.shapes == ArmShapes::kRobot && around.jointBandRad > 0.0) {
    // Each arm's band for every configuration of the motion: from either end, within its turns.
    double start[12], end[12], travel[12];
    motion.At(0.0, start);
    motion.At(1.0, end);
    // A curve's rate bounds joint speed over t from 0 to 1, so it also bounds the total turn,
    // which the difference between the ends would miss if the joint turns back.
    for (int j = 0; j < 12; ++j) travel[j] = motion.curve ? std::fabs(motion.rate[j]) : std::fabs(motion.delta[j]);
    const double* const ends[2][2] = {{start, end}, {start + 6, end + 6}};
    const double* const turns[2] = {travel, travel + 6};
    return RobotMotionClear(motion, BandWhere(around, ends, turns), problem, maxSamples, maxWork);
  }
  if (around.shapes == ArmShapes::kRobot) return RobotMotionClear(motion, around, problem, maxSamples, maxWork);
  const CObstaclePoints& points = PointsOf(around);
  const double obstacleClearance = std::max(0.0, around.obstacleClearanceMm);
  const double armClearance = around.armClearanceMm;
  const double reachCap = points.HasIndex() ? kIndexedQueryReach : HUGE_VAL;

  // Which arms move at all; a still arm's cylinders sweep nothing.
  bool moving[2] = {false, false};
  for (int j = 0; j < 12; ++j)
    if (motion.rate[j] > 0.0 && motion.delta[j] != 0.0) moving[j / 6] = true;
  // The sweep in mm of cylinder k per radian of joint j, used as an upper bound: a radius of 500
  // and a turn of 0.2 rad mean at most 100 mm.
  static const std::array<std::array<double, 4>, 6> radius = [] {
    std::array<std::array<double, 4>, 6> r{};
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < 4; ++k) r[j][k] = CArmCollisionModel::SweepRadius(j, k);
    return r;
  }();
  double end[12];
  motion.At(1.0, end);

  // A true entry needs no more tests for the rest of the motion. Remaining sweeps only shrink as t
  // grows, so an entry is never cleared again.
  bool obstaclesDone[2][4], pairsDone[4][4];
  for (int a = 0; a < 2; ++a)
    for (int k = 0; k < 4; ++k) obstaclesDone[a][k] = !(motion.obstacles[a] && moving[a]);
  const bool testArms = motion.arms && (moving[0] || moving[1]);
  for (auto& row : pairsDone)
    for (bool& done : row) done = !testArms;

  CArmCollisionModel model[2];
  // The infinite start keeps the first query from being limited by a previous answer.
  double lastSlack[2][4];
  for (auto& row : lastSlack)
    for (double& slack : row) slack = HUGE_VAL;
  // `clearTo` is the last sample reached by proved steps, while `t` may move on to a probed hit,
  // so a failure can report both where the proof ended and where the contact is.
  double t = 0.0, clearTo = 0.0;
  std::size_t samples = 0, work = 0;
  const auto fail = [&](ValidityProblem::Kind kind, bool leftArm) {
    if (problem != nullptr) {
      problem->kind = kind;
      problem->leftArm = leftArm;
      problem->along = t;
      problem->clearTo = clearTo;
      problem->work = work;
    }
    return false;
  };

  for (;;) {
    work += kSampleWork;
    // Running out of samples or work is reported as unproved, not as a collision.
    if (++samples > maxSamples || work > maxWork) return fail(ValidityProblem::Kind::kUnproved, moving[0]);
    clearTo = t;
    double q[12];
    motion.At(t, q);
    // Each cylinder's sweep per unit of t from here, and what it still sweeps to the end.
    double sweepRate[2][4] = {}, sweepLeft[2][4] = {};
    for (int a = 0; a < 2; ++a) {
      model[a].SetJointAngles(q + 6 * a);
      for (int j = 0; j < 6; ++j) {
        const int jj = 6 * a + j;
        // Along a curve a joint may turn back: its speed bound for the time left.
        const double stillToTurn = motion.curve ? motion.rate[jj] * (1.0 - t) : std::fabs(end[jj] - q[jj]);
        // A joint that has arrived adds no sweep, so it no longer shortens the steps.
        const double r = stillToTurn > 0.0 ? motion.rate[jj] : 0.0;
        for (int k = 0; k < 4; ++k) {
          sweepRate[a][k] += radius[j][k] * r;
          sweepLeft[a][k] += radius[j][k] * stillToTurn;
        }
      }
    }

    double step = HUGE_VAL;  // how far t may advance from here
    for (int a = 0; a < 2; ++a) {
      for (int k = 0; k < 4; ++k) {
        if (obstaclesDone[a][k]) continue;
        const CArmCollisionModel::CylinderGeometry cyl = model[a].CylinderAt(k, a == 0);
        // Asked no nearer than well past touching: a motion shorter than that is no contact. Near
        // the scene, no farther than a few times the last answer: a smaller question visits fewer
        // cells, and an answer of `cap` still advances by all of it.
        const double reach =
            std::min({std::max(sweepLeft[a][k], 2.0 * kTouching), reachCap, std::max(4.0 * lastSlack[a][k], 1.0)});
        // With last slack 5 and 300 still to sweep, reach is at most 20. If nothing lies that
        // near, slack becomes 20 and the next query may reach 80, so the range grows quickly again
        // away from obstacles.
        const double cap = reach + obstacleClearance;
        const double slack = points.Clearance(cyl, cap, kDistanceTolerance, &work, obstacleClearance) - obstacleClearance;
        lastSlack[a][k] = slack;
        // Written as a negation so that a NaN slack also lands here and cannot pass as clear.
        if (!(slack > kTouching)) {
          // The advance has come to a point (it only ever closes in on it): a little further
          // on, the point is inside, or the motion grazes it and cannot be proved clear.
          for (int probe = 0; probe <= kProbes; ++probe) {
            // Probes are spaced by sweep rather than by t, so each moves the cylinder at most
            // kProbeStep beyond the one before. A cylinder with no sweep rate is only looked at
            // where it stands.
            const double at = probe == 0 || !(sweepRate[a][k] > 0.0)
                                  ? t
                                  : std::min(1.0, t + probe * kProbeStep / sweepRate[a][k]);
            double qp[12];
            motion.At(at, qp);
            CArmCollisionModel probeModel;
            probeModel.SetJointAngles(qp + 6 * a);
            // The index answers whether; only a hit is looked up point by point in the set's order.
            work += kSampleWork;
            if (!HoldsObstacle(probeModel, a == 0, points, obstacleClearance)) continue;
            // The reset must precede `fail`, which then adds along, clearTo and work; the other
            // way round it would wipe them.
            if (problem != nullptr) {
              *problem = ValidityProblem();
              FirstObstaclePoint(probeModel, a == 0, points, obstacleClearance, *problem);
            }
            t = at;
            return fail(ValidityProblem::Kind::kObstacle, a == 0);
          }
          return fail(ValidityProblem::Kind::kUnproved, a == 0);
        }
        // Reaching the cap ends the tests only if the query covered the whole remaining sweep. If
        // reach was cut shorter, the answer merely permits a step.
        if (slack + obstacleClearance >= cap && reach >= sweepLeft[a][k]) {
          obstaclesDone[a][k] = true;  // nothing within what the cylinder still sweeps
          continue;
        }
        // The smallest quotient limits the step for everything: 20 mm of slack at 80 mm per unit
        // of t allows 0.25.
        if (sweepRate[a][k] > 0.0) step = std::min(step, slack / sweepRate[a][k]);
      }
    }
    if (testArms) {
      CylinderCapsule l[4], r[4];
      ArmCapsules(model[0], true, l);
      ArmCapsules(model[1], false, r);
      for (int k = 0; k < 4; ++k) {
        for (int m = 0; m < 4; ++m) {
          if (pairsDone[k][m]) continue;
          const double gap = SegmentDistance(l[k].a, l[k].b, r[m].a, r[m].b) - l[k].radius - r[m].radius;
          const double slack = gap - armClearance;
          if (!(slack > kTouching)) {
            if (problem != nullptr) {
              *problem = ValidityProblem();
              problem->gapMm = gap;
            }
            return fail(ValidityProblem::Kind::kArms, true);
          }
          // Both cylinders may move towards each other, so their remaining sweeps add up: a slack
          // of 50 settles the pair for good when 30 and 15 are left. The rates below are added for
          // the same reason.
          if (slack > sweepLeft[0][k] + sweepLeft[1][m]) {
            pairsDone[k][m] = true;
            continue;
          }
          const double rate = sweepRate[0][k] + sweepRate[1][m];
          if (rate > 0.0) step = std::min(step, slack / rate);
        }
      }
    }
    // An infinite step means that nothing still open is sweeping. A step reaching t = 1 covers the
    // end as well, so the end needs no sample of its own.
    if (step == HUGE_VAL || t + step >= 1.0) break;
    t += step;
  }
  // On success only `work` is written; the other fields keep what the caller had in them.
  if (problem != nullptr) problem->work = work;
  return true;
}
