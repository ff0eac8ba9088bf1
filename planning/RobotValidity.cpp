#include "RobotValidity.h"

#include "RobotShapes.h"
#include "SegmentDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

using Geometry = CArmCollisionModel::CylinderGeometry;

struct ArmPose {
  Capsule body[kArmBodies];
};

ArmPose PoseOf(bool leftArm, const double q[6]) {
  ArmPose pose;
  ArmBodyCapsules(leftArm, q, pose.body);
  return pose;
}

// A body as the obstacle set's distance questions take it: a cylinder with round ends.
Geometry AsGeometry(const Capsule& c, int body) {
  Geometry g{};
  const cv::Vec3d d = c.b - c.a;
  const double length = cv::norm(d);
  for (int i = 0; i < 3; ++i) {
    g.start[i] = c.a[i];
    g.unit[i] = length > 0.0 ? d[i] / length : (i == 2 ? 1.0 : 0.0);
  }
  g.radius = c.radius;
  g.length = length;
  g.segment = body;
  g.roundEnds = true;
  return g;
}

// How near (mm) an obstacle point may come to a body before the box the world puts around it
// would touch the body, beyond the clearance asked for.
double PointClearance(const ArmSurroundings& around) {
  return std::max(0.0, around.obstacleClearanceMm) + kObstaclePointReachMm;
}

// How far apart two configurations are for the margin: the largest turn of any joint (rad).
double JointsApart(const double a[6], const double b[6]) {
  double most = 0.0;
  for (int j = 0; j < 6; ++j) most = std::max(most, std::fabs(a[j] - b[j]));
  return std::isnan(most) ? HUGE_VAL : most;
}

// How fast (mm per rad of the largest joint turn) the margin grows back from the anchor that keeps
// least.
double MarginSlope(const ArmSurroundings& around, bool leftArm) {
  double least = around.marginMm;
  for (int n = 0; n < around.anchorCount && n < kMostMarginAnchors; ++n)
    if (around.anchors[n].leftArm == leftArm) least = std::min(least, around.anchors[n].keptMm);
  return std::max(0.0, around.marginMm - std::max(0.0, least)) / kMarginGrowsWithinRad;
}

// The first obstacle point in the set's order nearer than need[k] to body k of the pose.
bool FirstPoint(const ArmPose& pose, bool leftArm, const CObstaclePoints& points, const double need[kArmBodies],
                ValidityProblem& problem) {
  const std::size_t count = points.Size();
  for (std::size_t i = 0; i < count; ++i) {
    const double p[3] = {points.m_x[i], points.m_y[i], points.m_z[i]};
    for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
      const Capsule& c = pose.body[k];
      const double gap = SegmentDistance(c.a.val, c.b.val, p, p) - c.radius;
      if (!(gap < need[k])) continue;
      problem = ValidityProblem();
      problem.kind = ValidityProblem::Kind::kObstacle;
      problem.gapMm = gap;
      problem.needMm = need[k];
      problem.leftArm = leftArm;
      for (int n = 0; n < 3; ++n) problem.point[n] = p[n];
      problem.pointIndex = i;
      problem.body = k;
      return true;
    }
  }
  return false;
}

// Whether a body of the pose is nearer than need[k] to an obstacle point.
bool HoldsPoint(const ArmPose& pose, const CObstaclePoints& points, const double need[kArmBodies]) {
  constexpr int kFinger = 6;  // the two fingers, the last bodies
  for (int k = kFirstMovingBody; k < kFinger; ++k)
    if (points.Clearance(AsGeometry(pose.body[k], k), need[k]) < need[k]) return true;
  // One capsule holds both fingers (its axis halfway between theirs): where it keeps the larger
  // need, so do they, for one question instead of two.
  const Capsule& f1 = pose.body[kFinger];
  const Capsule& f2 = pose.body[kFinger + 1];
  Capsule both{0.5 * (f1.a + f2.a), 0.5 * (f1.b + f2.b), 0.0};
  both.radius = std::max({cv::norm(f1.a - both.a), cv::norm(f1.b - both.b), cv::norm(f2.a - both.a),
                          cv::norm(f2.b - both.b)}) +
                std::max(f1.radius, f2.radius);
  const double most = std::max(need[kFinger], need[kFinger + 1]);
  if (points.Clearance(AsGeometry(both, kFinger), most) >= most) return false;
  for (int k = kFinger; k < kArmBodies; ++k)
    if (points.Clearance(AsGeometry(pose.body[k], k), need[k]) < need[k]) return true;
  return false;
}

// The box around a capsule; not a number where the capsule is not.
struct Bounds {
  cv::Vec3d lo, hi;
};
Bounds BoundsOf(const Capsule& c) {
  Bounds b;
  for (int i = 0; i < 3; ++i) {
    const double nan = std::isnan(c.a[i] + c.b[i]) ? NAN : 0.0;  // not a number stays one
    b.lo[i] = std::min(c.a[i], c.b[i]) - c.radius + nan;
    b.hi[i] = std::max(c.a[i], c.b[i]) + c.radius + nan;
  }
  return b;
}
// The boxes around the robot's fixed parts, in RobotFixedParts order.
const std::vector<Bounds>& FixedPartBounds() {
  static const std::vector<Bounds> bounds = [] {
    std::vector<Bounds> b;
    for (const FixedPart& part : RobotFixedParts())
      b.push_back(part.kind == FixedPart::Kind::kBox ? Bounds{part.lo, part.hi} : BoundsOf(part.capsule));
    return b;
  }();
  return bounds;
}

// The box around both boxes; not a number where either is not.
Bounds Union(const Bounds& x, const Bounds& y) {
  Bounds b;
  for (int i = 0; i < 3; ++i) {
    b.lo[i] = std::isnan(x.lo[i] + y.lo[i]) ? NAN : std::min(x.lo[i], y.lo[i]);
    b.hi[i] = std::isnan(x.hi[i] + y.hi[i]) ? NAN : std::max(x.hi[i], y.hi[i]);
  }
  return b;
}

// The box around all the fixed parts.
const Bounds& AllFixedPartsBounds() {
  static const Bounds all = [] {
    const std::vector<Bounds>& parts = FixedPartBounds();
    Bounds b = parts.front();
    for (const Bounds& part : parts) b = Union(b, part);
    return b;
  }();
  return all;
}

// Whether the boxes around two shapes are farther apart than `need`, so that the shapes are too: a
// quick look before their exact gap. False when a coordinate is not a number.
bool BoundsFartherThan(const Bounds& x, const Bounds& y, double need) {
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double below = x.lo[i] - y.hi[i], above = y.lo[i] - x.hi[i];
    if (std::isnan(below + above)) return false;
    const double gap = below > above ? below : above;
    if (gap > 0.0) sum += gap * gap;
  }
  // Boxes that meet say nothing: the shapes in them may overlap by any depth.
  return sum > 0.0 && (need < 0.0 || sum > need * need);
}

// The two arms' bodies against each other, their poses made: what RobotArmsValid does.
bool ArmsPosesValid(const double left[6], const ArmPose& l, const double right[6], const ArmPose& r,
                    const ArmSurroundings& around, ValidityProblem* problem);

// The needs of one arm's bodies: `base` plus the margin plus each body's own.
void Needs(double base, double margin, const ArmSurroundings& around, double need[kArmBodies]) {
  for (int k = 0; k < kArmBodies; ++k) need[k] = base + margin + around.bodyMarginMm[k];
}

}  // namespace

double MarginAt(const ArmSurroundings& around, bool leftArm, const double q[6]) {
  if (around.shapes != ArmShapes::kRobot) return 0.0;
  double margin = around.marginMm;
  for (int n = 0; n < around.anchorCount && n < kMostMarginAnchors; ++n)
    if (around.anchors[n].leftArm == leftArm)
      margin = std::min(margin, around.anchors[n].keptMm + (around.marginMm - around.anchors[n].keptMm) *
                                                         std::min(1.0, JointsApart(q, around.anchors[n].q) /
                                                                           kMarginGrowsWithinRad));
  return std::max(0.0, margin);
}

void BodyMarginsForJointBand(double angle, double margins[8]) {
  for (int k = 0; k < kArmBodies; ++k) {
    margins[k] = 0.0;
    for (int j = 0; j < 6; ++j) margins[k] += BodySweepRadius(j, k) * angle;
  }
}

void BodyMarginsForJointBandAt(bool leftArm, const double q[6], double angle, const double travel[6],
                               double margins[8]) {
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(leftArm, q, poses);
  Capsule bodies[kArmBodies];
  ArmBodyCapsules(poses, bodies);
  ChainJointFrame joints[6];
  cv::Matx44d hand;
  ArmChainJoints(joints, hand);
  for (int k = 0; k < kArmBodies; ++k) {
    margins[k] = 0.0;
    for (int j = 0; j < 6; ++j) {
      const double most = BodySweepRadius(j, k);
      if (most <= 0.0) continue;
      // Joint j turns about its axis through frame j + 1's origin.
      const cv::Matx33d turn = poses[j + 1].get_minor<3, 3>(0, 0);
      const cv::Vec3d axis = turn * joints[j].axis;
      const cv::Vec3d origin(poses[j + 1](0, 3), poses[j + 1](1, 3), poses[j + 1](2, 3));
      const auto across = [&](const cv::Vec3d& p) {
        const cv::Vec3d v = p - origin;
        return cv::norm(v - v.dot(axis) * axis);
      };
      // A segment's point moves by at most its ends' most (the distance from an axis is convex
      // along it); the joints after j carry the body by up to their turns times their reach.
      double reach = std::max(across(bodies[k].a), across(bodies[k].b));
      for (int i = j + 1; i < 6; ++i) reach += (travel[i] + angle) * BodySweepRadius(i, k);
      margins[k] += angle * std::min(most, reach);
    }
  }
}

std::string RobotProblemText(const ValidityProblem& p) {
  char text[200];
  switch (p.kind) {
    case ValidityProblem::Kind::kObstacle:
      std::snprintf(text, sizeof text, "%s with obstacle point %.9g %.9g %.9g", ArmBodyName(p.leftArm, p.body).c_str(),
                    p.point[0], p.point[1], p.point[2]);
      return text;
    case ValidityProblem::Kind::kBody:
      return ArmBodyName(p.leftArm, p.body) + " with " + RobotFixedParts()[p.part].name;
    case ValidityProblem::Kind::kArms:
      return ArmBodyName(true, p.body) + " with " + ArmBodyName(false, p.otherBody);
    default: return "";
  }
}

bool RobotConfigurationValid(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                             ValidityProblem* problem) {
  const double margin = MarginAt(around, leftArm, q);
  const ArmPose pose = PoseOf(leftArm, q);
  const CObstaclePoints& points = ObstaclePointsOf(around);
  double need[kArmBodies];
  Needs(PointClearance(around), margin, around, need);
  if (HoldsPoint(pose, points, need)) {
    if (problem != nullptr) FirstPoint(pose, leftArm, points, need, *problem);
    return false;
  }
  Needs(around.armClearanceMm, margin, around, need);
  const std::vector<FixedPart>& parts = RobotFixedParts();
  const std::vector<Bounds>& partBounds = FixedPartBounds();
  for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
    const Bounds body = BoundsOf(pose.body[k]);
    // A body far from all the parts is far from each.
    if (BoundsFartherThan(body, AllFixedPartsBounds(), need[k])) continue;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (!BodyMeetsPart(leftArm, k, parts[p])) continue;
      if (BoundsFartherThan(body, partBounds[p], need[k])) continue;
      const double gap = CapsulePartGap(pose.body[k], parts[p]);
      if (gap >= need[k]) continue;
      if (problem != nullptr) {
        *problem = ValidityProblem();
        problem->kind = ValidityProblem::Kind::kBody;
        problem->leftArm = leftArm;
        problem->body = k;
        problem->part = static_cast<int>(p);
        problem->gapMm = gap;
        problem->needMm = need[k];
      }
      return false;
    }
  }
  if (other == nullptr) return true;
  const ArmPose theirs = PoseOf(!leftArm, other);
  return leftArm ? ArmsPosesValid(q, pose, other, theirs, around, problem)
                 : ArmsPosesValid(other, theirs, q, pose, around, problem);
}

bool RobotArmClearOfObstacles(bool leftArm, const double q[6], const ArmSurroundings& around,
                              ValidityProblem* problem) {
  const ArmPose pose = PoseOf(leftArm, q);
  const CObstaclePoints& points = ObstaclePointsOf(around);
  double need[kArmBodies];
  for (double& n : need) n = kObstaclePointReachMm;
  if (!HoldsPoint(pose, points, need)) return true;
  if (problem != nullptr) FirstPoint(pose, leftArm, points, need, *problem);
  return false;
}

bool RobotArmsValid(const double left[6], const double right[6], const ArmSurroundings& around,
                    ValidityProblem* problem) {
  return ArmsPosesValid(left, PoseOf(true, left), right, PoseOf(false, right), around, problem);
}

namespace {

bool ArmsPosesValid(const double left[6], const ArmPose& l, const double right[6], const ArmPose& r,
                    const ArmSurroundings& around, ValidityProblem* problem) {
  const double margin = std::min(MarginAt(around, true, left), MarginAt(around, false, right));
  Bounds rightBounds[kArmBodies];
  double mostRightMargin = 0.0;
  for (int m = kFirstMovingBody; m < kArmBodies; ++m) {
    rightBounds[m] = BoundsOf(r.body[m]);
    mostRightMargin = std::max(mostRightMargin, around.bodyMarginMm[m]);
  }
  Bounds rightArm = rightBounds[kFirstMovingBody];
  for (int m = kFirstMovingBody; m < kArmBodies; ++m) rightArm = Union(rightArm, rightBounds[m]);
  for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
    const Bounds leftBounds = BoundsOf(l.body[k]);
    // A body far from the whole other arm is far from each of its bodies.
    if (BoundsFartherThan(leftBounds, rightArm,
                          around.armClearanceMm + margin + around.bodyMarginMm[k] + mostRightMargin))
      continue;
    for (int m = kFirstMovingBody; m < kArmBodies; ++m) {
      const double need = around.armClearanceMm + margin + around.bodyMarginMm[k] + around.bodyMarginMm[m];
      if (BoundsFartherThan(leftBounds, rightBounds[m], need)) continue;
      const double gap = CapsuleGap(l.body[k], r.body[m]);
      if (gap >= need && !std::isnan(gap)) continue;
      if (problem != nullptr) {
        *problem = ValidityProblem();
        problem->kind = ValidityProblem::Kind::kArms;
        problem->body = k;
        problem->otherBody = m;
        problem->gapMm = gap;
        problem->needMm = need;
      }
      return false;
    }
  }
  return true;
}

}  // namespace

double RobotConfigurationClearance(bool leftArm, const double q[6], const double* other,
                                   const ArmSurroundings& around, double cap) {
  const double margin = MarginAt(around, leftArm, q);
  const ArmPose pose = PoseOf(leftArm, q);
  const CObstaclePoints& points = ObstaclePointsOf(around);
  double best = cap;
  double need[kArmBodies];
  Needs(PointClearance(around), margin, around, need);
  for (int k = kFirstMovingBody; k < kArmBodies; ++k)
    best = std::min(best, points.Clearance(AsGeometry(pose.body[k], k), cap + need[k]) - need[k]);
  Needs(around.armClearanceMm, margin, around, need);
  for (int k = kFirstMovingBody; k < kArmBodies; ++k)
    for (const FixedPart& part : RobotFixedParts())
      if (BodyMeetsPart(leftArm, k, part)) best = std::min(best, CapsulePartGap(pose.body[k], part) - need[k]);
  if (other != nullptr) {
    const ArmPose theirs = PoseOf(!leftArm, other);
    for (int k = kFirstMovingBody; k < kArmBodies; ++k)
      for (int m = kFirstMovingBody; m < kArmBodies; ++m)
        best = std::min(best, CapsuleGap(pose.body[k], theirs.body[m]) - need[k] - around.bodyMarginMm[m]);
  }
  return std::isnan(best) ? 0.0 : best;
}

double RobotConfigurationDepth(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                               double cap) {
  const double margin = MarginAt(around, leftArm, q);
  const ArmPose pose = PoseOf(leftArm, q);
  const CObstaclePoints& points = ObstaclePointsOf(around);
  double need[kArmBodies];
  double depth = 0.0;
  Needs(PointClearance(around), margin, around, need);
  for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
    // The body's axis as a capsule of no width: the distance to the nearest point from it.
    Capsule axis = pose.body[k];
    axis.radius = 0.0;
    const double reach = pose.body[k].radius + need[k];
    depth += std::min(0.0, points.Clearance(AsGeometry(axis, k), reach) - reach);
  }
  Needs(around.armClearanceMm, margin, around, need);
  for (int k = kFirstMovingBody; k < kArmBodies; ++k)
    for (const FixedPart& part : RobotFixedParts())
      if (BodyMeetsPart(leftArm, k, part)) depth += std::min(0.0, CapsulePartGap(pose.body[k], part) - need[k]);
  if (other != nullptr) {
    const ArmPose theirs = PoseOf(!leftArm, other);
    for (int k = kFirstMovingBody; k < kArmBodies; ++k)
      for (int m = kFirstMovingBody; m < kArmBodies; ++m)
        depth += std::min(0.0, CapsuleGap(pose.body[k], theirs.body[m]) - need[k] - around.bodyMarginMm[m]);
  }
  if (std::isnan(depth)) return -HUGE_VAL;
  if (depth < 0.0) return depth;
  return RobotConfigurationClearance(leftArm, q, other, around, cap);
}

bool RobotMotionClear(const ArmsMotion& motion, const ArmSurroundings& around, ValidityProblem* problem,
                      std::size_t maxSamples, std::size_t maxWork) {
  constexpr int K = kArmBodies;
  const CObstaclePoints& points = ObstaclePointsOf(around);
  const double pointClearance = PointClearance(around);
  const double armClearance = around.armClearanceMm;
  const double reachCap = points.HasIndex() ? kIndexedQueryReach : HUGE_VAL;
  const std::vector<FixedPart>& parts = RobotFixedParts();
  const int partCount = static_cast<int>(parts.size());

  bool moving[2] = {false, false};
  for (int j = 0; j < 12; ++j)
    if (motion.rate[j] > 0.0 && motion.delta[j] != 0.0) moving[j / 6] = true;
  double end[12];
  motion.At(1.0, end);

  // What is still to be proved: each body against the points, each body against each fixed part,
  // each pair of the arms' bodies.
  bool obstaclesDone[2][K], pairsDone[K][K];
  std::vector<std::array<bool, K>> partsDone(2 * parts.size());
  for (int a = 0; a < 2; ++a)
    for (int k = 0; k < K; ++k) {
      obstaclesDone[a][k] = !(motion.obstacles[a] && moving[a]) || k < kFirstMovingBody;
      for (int p = 0; p < partCount; ++p)
        partsDone[a * partCount + p][k] = !(motion.body[a] && moving[a]) || !BodyMeetsPart(a == 0, k, parts[p]);
    }
  const bool testArms = motion.arms && (moving[0] || moving[1]);
  for (int k = 0; k < K; ++k)
    for (int m = 0; m < K; ++m) pairsDone[k][m] = !testArms || k < kFirstMovingBody || m < kFirstMovingBody;

  double lastSlack[2][K];
  for (auto& row : lastSlack)
    for (double& slack : row) slack = HUGE_VAL;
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

  // Looks a little ahead of t, where the advance has closed in on a gap: true (and t moved there)
  // at the first probe where the gap falls below what is needed; false when none does. The gap and
  // the need of that probe, or of t, are left in probeGap and probeNeed.
  double probeGap = 0.0, probeNeed = 0.0;
  const auto Probe = [&](double rate, const auto& gapAt) {
    for (int probe = 0; probe <= kProbes; ++probe) {
      const double at = probe == 0 || !(rate > 0.0) ? t : std::min(1.0, t + probe * kProbeStep / rate);
      double qp[12];
      motion.At(at, qp);
      work += kSampleWork;
      double need = 0.0;
      const double gap = gapAt(qp, need);
      if (probe == 0 || gap < need) {
        probeGap = gap;
        probeNeed = need;
      }
      if (gap < need) {
        t = at;
        return true;
      }
    }
    return false;
  };

  for (;;) {
    work += kSampleWork;
    if (++samples > maxSamples || work > maxWork) return fail(ValidityProblem::Kind::kUnproved, moving[0]);
    clearTo = t;
    double q[12];
    motion.At(t, q);
    ArmPose pose[2];
    double sweepRate[2][K] = {}, sweepLeft[2][K] = {};
    double margin[2], marginRate[2], marginLeft[2];
    for (int a = 0; a < 2; ++a) {
      pose[a] = PoseOf(a == 0, q + 6 * a);
      for (int j = 0; j < 6; ++j) {
        const int jj = 6 * a + j;
        const double stillToTurn = motion.curve ? motion.rate[jj] * (1.0 - t) : std::fabs(end[jj] - q[jj]);
        const double r = stillToTurn > 0.0 ? motion.rate[jj] : 0.0;
        for (int k = kFirstMovingBody; k < K; ++k) {
          sweepRate[a][k] += BodySweepRadius(j, k) * r;
          sweepLeft[a][k] += BodySweepRadius(j, k) * stillToTurn;
        }
      }
      // Near an anchor the margin grows back with the largest joint turn from it.
      margin[a] = MarginAt(around, a == 0, q + 6 * a);
      const bool growing = margin[a] < around.marginMm;
      double fastest = 0.0;
      for (int j = 0; j < 6; ++j) fastest = std::max(fastest, motion.rate[6 * a + j]);
      marginRate[a] = growing ? MarginSlope(around, a == 0) * fastest : 0.0;
      marginLeft[a] = growing ? around.marginMm - margin[a] : 0.0;
    }

    double step = HUGE_VAL;
    for (int a = 0; a < 2; ++a) {
      for (int k = kFirstMovingBody; k < K; ++k) {
        if (obstaclesDone[a][k]) continue;
        const double need = pointClearance + margin[a] + around.bodyMarginMm[k];
        const double still = sweepLeft[a][k] + marginLeft[a];
        const double reach = std::min({std::max(still, 2.0 * kTouching), reachCap, std::max(4.0 * lastSlack[a][k], 1.0)});
        const double cap = reach + need;
        const double slack =
            points.Clearance(AsGeometry(pose[a].body[k], k), cap, kDistanceTolerance, &work, need) - need;
        lastSlack[a][k] = slack;
        if (!(slack > kTouching)) {
          const double rate = sweepRate[a][k] + marginRate[a];
          for (int probe = 0; probe <= kProbes; ++probe) {
            const double at = probe == 0 || !(rate > 0.0) ? t : std::min(1.0, t + probe * kProbeStep / rate);
            double qp[12];
            motion.At(at, qp);
            const ArmPose probePose = PoseOf(a == 0, qp + 6 * a);
            double needs[K];
            Needs(pointClearance, MarginAt(around, a == 0, qp + 6 * a), around, needs);
            work += kSampleWork;
            if (!HoldsPoint(probePose, points, needs)) continue;
            if (problem != nullptr) FirstPoint(probePose, a == 0, points, needs, *problem);
            t = at;
            return fail(ValidityProblem::Kind::kObstacle, a == 0);
          }
          return fail(ValidityProblem::Kind::kUnproved, a == 0);
        }
        if (slack + need >= cap && reach >= still) {
          obstaclesDone[a][k] = true;
          continue;
        }
        const double rate = sweepRate[a][k] + marginRate[a];
        if (rate > 0.0) step = std::min(step, slack / rate);
      }
      for (int p = 0; p < partCount; ++p) {
        std::array<bool, K>& done = partsDone[a * partCount + p];
        for (int k = kFirstMovingBody; k < K; ++k) {
          if (done[k]) continue;
          const double gap = CapsulePartGap(pose[a].body[k], parts[p]);
          const double slack = gap - armClearance - margin[a] - around.bodyMarginMm[k];
          if (!(slack > kTouching)) {
            // Closed in on the part: a little further on the body is too near, or the motion
            // grazes it and cannot be proved clear.
            const auto gapAt = [&](const double qp[12], double& need) {
              need = armClearance + MarginAt(around, a == 0, qp + 6 * a) + around.bodyMarginMm[k];
              return CapsulePartGap(PoseOf(a == 0, qp + 6 * a).body[k], parts[p]);
            };
            const bool found = Probe(sweepRate[a][k] + marginRate[a], gapAt);
            if (problem != nullptr) {
              *problem = ValidityProblem();
              problem->body = k;
              problem->part = p;
              problem->gapMm = probeGap;
              problem->needMm = probeNeed;
            }
            return fail(found ? ValidityProblem::Kind::kBody : ValidityProblem::Kind::kUnproved, a == 0);
          }
          if (slack > sweepLeft[a][k] + marginLeft[a]) {
            done[k] = true;
            continue;
          }
          const double rate = sweepRate[a][k] + marginRate[a];
          if (rate > 0.0) step = std::min(step, slack / rate);
        }
      }
    }
    if (testArms) {
      const double pairMargin = std::min(margin[0], margin[1]);
      const double pairMarginRate = std::max(marginRate[0], marginRate[1]);
      const double pairMarginLeft = std::max(marginLeft[0], marginLeft[1]);
      for (int k = kFirstMovingBody; k < K; ++k) {
        for (int m = kFirstMovingBody; m < K; ++m) {
          if (pairsDone[k][m]) continue;
          const double gap = CapsuleGap(pose[0].body[k], pose[1].body[m]);
          const double slack = gap - armClearance - pairMargin - around.bodyMarginMm[k] - around.bodyMarginMm[m];
          if (!(slack > kTouching)) {
            const auto gapAt = [&](const double qp[12], double& need) {
              need = armClearance + std::min(MarginAt(around, true, qp), MarginAt(around, false, qp + 6)) +
                     around.bodyMarginMm[k] + around.bodyMarginMm[m];
              return CapsuleGap(PoseOf(true, qp).body[k], PoseOf(false, qp + 6).body[m]);
            };
            const bool found = Probe(sweepRate[0][k] + sweepRate[1][m] + pairMarginRate, gapAt);
            if (problem != nullptr) {
              *problem = ValidityProblem();
              problem->body = k;
              problem->otherBody = m;
              problem->gapMm = probeGap;
              problem->needMm = probeNeed;
            }
            return fail(found ? ValidityProblem::Kind::kArms : ValidityProblem::Kind::kUnproved, true);
          }
          if (slack > sweepLeft[0][k] + sweepLeft[1][m] + pairMarginLeft) {
            pairsDone[k][m] = true;
            continue;
          }
          const double rate = sweepRate[0][k] + sweepRate[1][m] + pairMarginRate;
          if (rate > 0.0) step = std::min(step, slack / rate);
        }
      }
    }
    if (step == HUGE_VAL || t + step >= 1.0) break;
    t += step;
  }
  if (problem != nullptr) problem->work = work;
  return true;
}
