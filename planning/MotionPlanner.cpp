/*
 * Plans collision-free joint-space motions for one arm, or for both at once, and turns the reasons
 * for failure into text. A request goes through the same stages in both planners: angles are
 * wrapped into the limits, the start and goals are tested, a search window and a margin are
 * derived, and PathSearch then runs with callbacks that test single configurations and whole
 * edges. The limits come from one table per arm, and the wrapping, the window and the margin all
 * depend on whether that arm's joints turn freely or on which shapes are in use. The start and
 * goals are tested before the margin is added, so an end closer to something than the margin can
 * still be used.
 */
#include "MotionPlanner.h"

#include "RobotValidity.h"

#include "InverseKinematics.h"
#include "NumberText.h"
#include "PathSearch.h"
#include "SingleConfRRT.h"
#include "StartTargets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

const double kPi = std::acos(-1.0);

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Spacing (radians of the most turning joint) of the quick looks along an edge before its proof.
constexpr double kProbeSpacing = 0.2;

// Takes a joint index from 0 and stores it from 1, with the angle and both limits in degrees for
// the message. Callers pass the angles as they were before wrapping, so the message shows the
// number that was asked for.
void Outside(MotionResult& result, MotionFailure failure, bool leftArm, const double q[6], int joint) {
  const ArmLimits& limits = MotionLimits(leftArm);
  result.failure = failure;
  result.joint = joint + 1;
  result.angleDeg = q[joint] * 180.0 / kPi;
  result.minDeg = limits.min[joint] * 180.0 / kPi;
  result.maxDeg = limits.max[joint] * 180.0 / kPi;
}

}  // namespace

// Most blocked edges show it at a few configurations along them: those are looked at first,
// the middle first, each a quick exact test; only an edge that passes them all gets the proof.
bool MotionEdgeClear(const MotionRequest& request, const JointVector& a, const JointVector& b) {
  // The joint that turns furthest sets the number of looks, so that none of the joints turns more
  // than kProbeSpacing between two of them, up to the cap on the parts.
  double longest = 0.0;
  for (int j = 0; j < 6; ++j) longest = std::max(longest, std::fabs(b[j] - a[j]));
  // Doubling keeps the count a power of two, which the halving below relies on. A longest turn of
  // 1.0 rad gives 8 parts of 0.125 rad; 64 is the cap, so beyond 12.8 rad the looks lie further
  // apart than kProbeSpacing.
  int parts = 1;
  while (parts < 64 && longest / parts > kProbeSpacing) parts *= 2;
  // Goes from coarse to fine without repeating a point: with 8 parts it looks at 4, then 2 and 6,
  // then 1, 3, 5 and 7. The ends a and b are not looked at here, and an edge of one part has no
  // looks at all.
  for (int step = parts / 2; step >= 1; step /= 2) {
    for (int k = step; k < parts; k += 2 * step) {
      JointVector q;
      for (int j = 0; j < 6; ++j) q[j] = a[j] + (b[j] - a[j]) * k / parts;
      if (!ArmConfigurationValid(request.leftArm, q.data(), request.other, request.around)) return false;
    }
  }
  // The looks can only reject an edge; a true answer comes from this check alone, since something
  // thin may lie between two looks.
  return ArmsMotionClear(ArmsMotion::Straight(request.leftArm, a.data(), b.data(), request.other), request.around);
}

// Each table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const ArmLimits& MotionLimits(bool leftArm) {
  static const ArmLimits left = [] {
    ArmLimits l{};
    for (int j = 0; j < 6; ++j) {
      l.min[j] = Radians(CSingleConfRRT::kThetaMin[j]);
      l.max[j] = Radians(CSingleConfRRT::kThetaMax[j]);
    }
    return l;
  }();
  static const ArmLimits right = [] {
    // The hinges' own stops: the robot's shapes keep the arm out of the torso, the head and the
    // other arm, so nothing narrower is needed.
    ArmLimits r{};
    for (int j = 0; j < 6; ++j) {
      r.min[j] = -kPi;
      r.max[j] = kPi;
    }
    // This flag makes WrapIntoMotionLimits accept any finite angle, and lets SearchWindow move the
    // range away from -180..180.
    r.turnsFreely = true;
    return r;
  }();
  return leftArm ? left : right;
}

// Works in place and stops at the first joint that fails, by which time the joints before it are
// already wrapped. Callers that report a failure therefore keep a copy of the angles first.
// `outsideJoint` counts from 0 and is written only on failure.
bool WrapIntoMotionLimits(bool leftArm, double q[6], int* outsideJoint, double slack) {
  const ArmLimits& limits = MotionLimits(leftArm);
  for (int j = 0; j < 6; ++j) {
    if (limits.turnsFreely) {
      // The remainder of an infinite angle is not a number, so such input is refused before it is
      // computed.
      if (!std::isfinite(q[j])) {
        if (outsideJoint != nullptr) *outsideJoint = j;
        return false;
      }
      // Gives the equivalent angle nearest zero: 190 degrees becomes -170.
      q[j] = std::remainder(q[j], 2.0 * kPi);
      continue;
    }
    double a = q[j];
    // At most one turn each way, in this order. With limits of -50..20 degrees, 350 becomes -10
    // and is inside; -94 goes up to 266, is then above the maximum, and comes back to -94, still
    // outside.
    if (a < limits.min[j]) a += 2.0 * kPi;
    if (a > limits.max[j]) a -= 2.0 * kPi;
    // The limits themselves are inside; so is anything that rounding puts a hair beyond them.
    if (!std::isnan(a) && a >= limits.min[j] - 1e-12 && a <= limits.max[j] + 1e-12) {
      // The clamp removes the hair allowed above, so the stored angle is truly within the limits.
      q[j] = std::clamp(a, limits.min[j], limits.max[j]);
      continue;
    }
    // Outside: within the slack of the limits, the turn of the angle nearest them is kept.
    double best = HUGE_VAL, chosen = q[j];
    // The factors are multiples of pi: one turn down, no turn, one turn up. `outside` is the
    // distance beyond the nearer limit, and the turn with the smallest one wins.
    for (double turn : {-2.0, 0.0, 2.0}) {
      const double b = q[j] + turn * kPi;
      const double outside = std::max(limits.min[j] - b, b - limits.max[j]);
      if (outside < best) {
        best = outside;
        chosen = b;
      }
    }
    // Written as a negation so that doubtful values are refused. An angle that is not a number
    // never beats `best`, which then stays at HUGE_VAL and exceeds any finite slack. With the
    // default slack of 0, whatever reaches this point is refused.
    if (!(best <= slack)) {
      if (outsideJoint != nullptr) *outsideJoint = j;
      return false;
    }
    // Not clamped: with a limit of 20 degrees and a slack of 1 degree, a start at 20.5 stays at
    // 20.5, so that the path begins where the arm really is.
    q[j] = chosen;
  }
  return true;
}

JointVector StartTarget(bool leftArm) {
  const double* degrees = leftArm ? kLeftStartTargetDegrees : kRightStartTargetDegrees;
  JointVector q;
  for (int j = 0; j < 6; ++j) q[j] = degrees[j] * kPi / 180;
  return q;
}

namespace {

// Joints that turn freely take the shorter way from the start to each goal, and the search keeps
// within a turn around the start and the goals.
ArmLimits SearchWindow(const ArmLimits& limits, const JointVector& start, std::vector<JointVector>& goals) {
  ArmLimits window = limits;
  // Joints with real stops cannot go the other way round, so their goals and limits stay as they
  // are.
  if (!limits.turnsFreely) return window;
  for (int j = 0; j < 6; ++j) {
    double lo = start[j], hi = start[j];
    for (JointVector& g : goals) {
      // Rewrites the caller's goal by whole turns so that it lies within half a turn of the start.
      // From 170 degrees, a goal of -170 becomes 190, a move of 20 degrees instead of 340. Planned
      // paths may therefore end beyond 180 degrees.
      g[j] = start[j] + std::remainder(g[j] - start[j], 2.0 * kPi);
      lo = std::min(lo, g[j]);
      hi = std::max(hi, g[j]);
    }
    // The half width is at least half a turn, so a joint that hardly moves still has its whole
    // circle to search. A start at 170 and a goal at 190 give a centre of 180 and a window of
    // 0..360, which holds both.
    const double centre = 0.5 * (lo + hi), half = std::max(kPi, 0.5 * (hi - lo));
    window.min[j] = centre - half;
    window.max[j] = centre + half;
  }
  return window;
}

}  // namespace

void AnchorMargin(ArmSurroundings& around, double marginMm, const std::vector<MarginEnd>& ends) {
  // The clearances are measured in a copy without margin or anchors, so that values already in
  // `around` do not affect what an end is found to keep.
  ArmSurroundings plain = around;
  plain.marginMm = 0.0;
  plain.anchorCount = 0;
  const double cap = std::max(0.0, marginMm);
  around.marginMm = cap;
  around.anchorCount = 0;
  for (const MarginEnd& end : ends) {
    // Clearance matters only up to twice the cap, because half of anything larger is cut to the
    // cap. With a margin of 1 mm, an end with 1.2 mm of clearance keeps 0.6 and gets an anchor;
    // one with 3 mm keeps the full 1 mm and gets none.
    const double kept =
        std::max(0.0, std::min(cap, 0.5 * ArmConfigurationClearance(end.leftArm, end.q, end.other, plain, 2.0 * cap)));
    // An end that keeps the whole margin changes nothing.
    if (kept >= cap || around.anchorCount == kMostMarginAnchors) continue;
    // The joint angles are copied into the anchor, so the pointers in `ends` need to stay valid
    // only during this call. Once all kMostMarginAnchors places are taken, later ends get no
    // anchor; the planners therefore list the start first.
    MarginAnchor& anchor = around.anchors[around.anchorCount++];
    std::copy(end.q, end.q + 6, anchor.q);
    anchor.keptMm = kept;
    anchor.leftArm = end.leftArm;
  }
}

// Changes `start` to its wrapped form, which the caller must go on with. The limits are checked
// before the collisions, and `result.failure` is set only when false is returned.
bool MotionStartUsable(const MotionRequest& request, JointVector& start, MotionResult& result) {
  int joint = 0;
  const JointVector raw = start;
  if (!WrapIntoMotionLimits(request.leftArm, start.data(), &joint, request.startSlack)) {
    Outside(result, MotionFailure::kStartOutsideLimits, request.leftArm, raw.data(), joint);
    return false;
  }
  if (!ArmConfigurationValid(request.leftArm, start.data(), request.other, request.around, &result.problem)) {
    result.failure = MotionFailure::kStartCollides;
    return false;
  }
  // An arm held in the scene would stay there through the whole motion.
  if (request.other != nullptr && request.around.shapes == ArmShapes::kRobot &&
      !RobotArmClearOfObstacles(!request.leftArm, request.other, request.around, &result.problem)) {
    result.failure = MotionFailure::kHeldArmTouches;
    return false;
  }
  return true;
}

// Failures have a fixed precedence: no goal within the limits, then a bad start, then no clear
// goal. One usable goal is enough to go on, and the others are dropped. The path is filled in only
// when the search finds one.
MotionResult PlanMotion(const MotionRequest& request) {
  MotionResult result;
  JointVector start = request.start;
  int joint = 0;
  // A copy, because wrapping changes the angles. When `goals` is empty, the single `goal` becomes
  // a list of one, so the rest handles one case only.
  std::vector<JointVector> given = request.goals;
  if (given.empty()) given.push_back(request.goal);
  result.goalCount = given.size();
  // Each goal wrapped into the limits; when none is within them, the first one's failure. Then the
  // start; then the goals that are clear, with their places in the request, or the first goal's
  // failure when none is.
  std::vector<MotionResult> failed(given.size());
  std::vector<bool> within(given.size(), false);
  for (std::size_t g = 0; g < given.size(); ++g) {
    const JointVector raw = given[g];
    // Goals get no slack, unlike the start: a path must end within the limits.
    within[g] = WrapIntoMotionLimits(request.leftArm, given[g].data(), &joint);
    if (!within[g]) Outside(failed[g], MotionFailure::kGoalOutsideLimits, request.leftArm, raw.data(), joint);
  }
  // `failed` holds default results whose goalCount is 1, so the true count is put in before one is
  // returned. It is called only once every goal has failed, so the first entry is filled in by
  // then.
  const auto first = [&] {
    MotionResult r = failed[0];
    r.goalCount = given.size();
    return r;
  };
  if (std::find(within.begin(), within.end(), true) == within.end()) return first();
  if (!MotionStartUsable(request, start, result)) return result;
  std::vector<JointVector> goals;
  std::vector<std::size_t> place;
  for (std::size_t g = 0; g < given.size(); ++g) {
    // Testing many goals can take a while, so the caller is asked before the 8th, 16th and so on
    // whether to go on.
    if (request.poll && g % 8 == 7 && !request.poll()) {
      result.failure = MotionFailure::kInterrupted;
      return result;
    }
    if (!within[g]) continue;
    // Only the first goal's failure is told: naming what the others meet would walk the scene
    // point by point for each.
    if (!ArmConfigurationValid(request.leftArm, given[g].data(), request.other, request.around,
                               g == 0 ? &failed[g].problem : nullptr)) {
      failed[g].failure = MotionFailure::kGoalCollides;
      continue;
    }
    goals.push_back(given[g]);
    // Remembers where each kept goal stood in the request. If goals 0 and 2 of four are dropped,
    // `place` is {1, 3}, and reaching kept goal 1 is reported as goalIndex 3.
    place.push_back(g);
  }
  if (goals.empty()) return first();
  result = MotionResult();
  result.goalCount = given.size();
  // Must come before the margin and the search, because it moves freely turning goals to the turn
  // nearest the start, and both have to work with those angles.
  const ArmLimits window = SearchWindow(MotionLimits(request.leftArm), start, goals);
  // The margin goes into this copy only; the request's own surroundings stay unchanged.
  MotionRequest inner = request;
  if (request.around.shapes == ArmShapes::kRobot) {
    // The ends point into `start` and `goals`, so neither may be resized or moved until
    // AnchorMargin returns.
    std::vector<MarginEnd> ends = {{request.leftArm, start.data(), request.other}};
    for (const JointVector& g : goals) ends.push_back({request.leftArm, g.data(), request.other});
    AnchorMargin(inner.around, request.marginMm, ends);
  } else {
    // The margin along the way, no more than half of what the start and the goals keep.
    double margin = std::max(0.0, std::min(request.marginMm, 0.5 * ArmConfigurationClearance(
                                                                       request.leftArm, start.data(), request.other,
                                                                       request.around, request.marginMm * 2)));
    for (const JointVector& g : goals)
      margin = std::max(0.0, std::min(margin, 0.5 * ArmConfigurationClearance(request.leftArm, g.data(), request.other,
                                                                              request.around, request.marginMm * 2)));
    // Here one margin holds along the whole way, so the tightest end decides. With 1 mm asked for,
    // a start that keeps 1.6 mm lowers it to 0.8, and a goal that keeps 1.0 mm lowers it to 0.5.
    inner.around.obstacleClearanceMm += margin;
    inner.around.armClearanceMm += margin;
  }
  PathSearch<6> search;
  // Both callbacks refer to `inner`, so it must outlive the search and must not change while the
  // search runs.
  search.valid = [&inner](const JointVector& q) {
    return ArmConfigurationValid(inner.leftArm, q.data(), inner.other, inner.around);
  };
  search.edgeClear = [&inner](const JointVector& a, const JointVector& b) { return MotionEdgeClear(inner, a, b); };
  for (int j = 0; j < 6; ++j) {
    search.least[j] = window.min[j];
    search.most[j] = window.max[j];
  }
  search.seed = request.seed;
  search.maxSamples = request.maxSamples;
  search.poll = request.poll;
  const PathSearch<6>::Result found = search.Run(start, goals);
  result.samples = found.samples;
  // Set whatever the outcome, so a later check of the path can use the same clearances and margin
  // as the search did.
  result.proved = inner.around;
  switch (found.outcome) {
    case PathSearch<6>::Outcome::kFound:
      result.path = found.path;
      result.goalIndex = place[found.goal];
      break;
    case PathSearch<6>::Outcome::kNoPath: result.failure = MotionFailure::kNoPath; break;
    case PathSearch<6>::Outcome::kInterrupted: result.failure = MotionFailure::kInterrupted; break;
  }
  return result;
}

// Tests the left arm first and stops at the first problem. `leftArm` is written only on failure,
// and a touch between the two arms is reported as the left arm's.
bool DualConfigurationValid(const DualJointVector& q, const ArmSurroundings& around, ValidityProblem* problem,
                            bool* leftArm) {
  if (!ArmConfigurationValid(true, q.data(), q.data() + 6, around, problem)) {
    if (leftArm != nullptr) *leftArm = true;
    return false;
  }
  // The right arm is tested without the other one, because the call above has already compared the
  // two arms.
  if (!ArmConfigurationValid(false, q.data() + 6, nullptr, around, problem)) {
    if (leftArm != nullptr) *leftArm = false;
    return false;
  }
  return true;
}

// Looks along the edge in the same order as MotionEdgeClear, but over 12 joints: the furthest
// turning joint of either arm sets the spacing, and both arms are moved to the same fraction of
// the way at each look.
bool DualEdgeClear(const DualJointVector& a, const DualJointVector& b, const ArmSurroundings& around) {
  double longest = 0.0;
  for (int j = 0; j < 12; ++j) longest = std::max(longest, std::fabs(b[j] - a[j]));
  int parts = 1;
  while (parts < 64 && longest / parts > kProbeSpacing) parts *= 2;
  for (int step = parts / 2; step >= 1; step /= 2) {
    for (int k = step; k < parts; k += 2 * step) {
      DualJointVector q;
      for (int j = 0; j < 12; ++j) q[j] = a[j] + (b[j] - a[j]) * k / parts;
      if (!DualConfigurationValid(q, around)) return false;
    }
  }
  // Describes the edge as a start and a change for each joint, both arms moving together. `rate`
  // is the size of that change without its direction.
  ArmsMotion m;
  for (int j = 0; j < 12; ++j) {
    m.from[j] = a[j];
    m.delta[j] = b[j] - a[j];
    m.rate[j] = std::fabs(b[j] - a[j]);
  }
  return ArmsMotionClear(m, around);
}

// Differs from PlanMotion in order: the start is checked before any goal, and a request without
// goals fails at once. A goal counts only if both arms are within their limits and clear in it.
DualMotionResult PlanDualMotion(const DualMotionRequest& request) {
  DualMotionResult out;
  MotionResult& result = out.status;
  result.goalCount = request.goals.size();
  if (request.goals.empty()) {
    result.failure = MotionFailure::kNoSolution;
    return out;
  }
  DualJointVector start = request.start;
  int joint = 0;
  // Each arm's start within its limits, then both clear.
  for (int arm = 0; arm < 2; ++arm) {
    // Copied again for each arm, because wrapping overwrites the angles that the message has to
    // show.
    const DualJointVector raw = start;
    if (!WrapIntoMotionLimits(arm == 0, start.data() + 6 * arm, &joint, request.startSlack)) {
      Outside(result, MotionFailure::kStartOutsideLimits, arm == 0, raw.data() + 6 * arm, joint);
      out.leftArm = arm == 0;
      return out;
    }
  }
  if (!DualConfigurationValid(start, request.around, &result.problem, &out.leftArm)) {
    result.failure = MotionFailure::kStartCollides;
    return out;
  }
  std::vector<DualJointVector> goals;
  std::vector<std::size_t> place;
  MotionResult firstFailure;
  bool firstLeft = true;
  for (std::size_t g = 0; g < request.goals.size(); ++g) {
    DualJointVector goal = request.goals[g];
    MotionResult failed;
    bool left = true;
    bool ok = true;
    // Stops at the first arm that fails, so `failed` and `left` describe the same arm.
    for (int arm = 0; arm < 2 && ok; ++arm) {
      const DualJointVector raw = goal;
      if (!WrapIntoMotionLimits(arm == 0, goal.data() + 6 * arm, &joint)) {
        Outside(failed, MotionFailure::kGoalOutsideLimits, arm == 0, raw.data() + 6 * arm, joint);
        left = arm == 0;
        ok = false;
      }
    }
    if (ok && !DualConfigurationValid(goal, request.around, &failed.problem, &left)) {
      failed.failure = MotionFailure::kGoalCollides;
      ok = false;
    }
    if (ok) {
      goals.push_back(goal);
      place.push_back(g);
    } else if (g == 0) {
      // Only the first goal's failure is kept. It is used when no goal is left, and in that case
      // the first goal has failed too, so it is filled in.
      firstFailure = failed;
      firstLeft = left;
    }
  }
  if (goals.empty()) {
    // Replaces the whole status, including the goal count set at the top, which is why the count
    // is set again.
    result = firstFailure;
    result.goalCount = request.goals.size();
    out.leftArm = firstLeft;
    return out;
  }
  // Each arm's search window: the left arm's limits; the right arm's joints, which turn freely,
  // the shorter way to each goal and within a turn around them.
  JointVector leftStart, rightStart;
  std::copy(start.begin(), start.begin() + 6, leftStart.begin());
  std::copy(start.begin() + 6, start.end(), rightStart.begin());
  std::vector<JointVector> leftGoals, rightGoals;
  for (const DualJointVector& g : goals) {
    leftGoals.push_back({g[0], g[1], g[2], g[3], g[4], g[5]});
    rightGoals.push_back({g[6], g[7], g[8], g[9], g[10], g[11]});
  }
  // The arms are split because their limits differ in kind. SearchWindow may also change the goals
  // it is given, here the right arm's.
  const ArmLimits windows[2] = {SearchWindow(MotionLimits(true), leftStart, leftGoals),
                                SearchWindow(MotionLimits(false), rightStart, rightGoals)};
  // The changed angles have to go back into the joint goals. A right joint starting at 170 degrees
  // with a goal of -170 gets the window 0..360; left at -170, the goal would lie outside it, while
  // 190 is inside.
  for (std::size_t g = 0; g < goals.size(); ++g)
    for (int j = 0; j < 6; ++j) {
      goals[g][j] = leftGoals[g][j];
      goals[g][6 + j] = rightGoals[g][j];
    }
  ArmSurroundings around = request.around;
  if (around.shapes == ArmShapes::kRobot) {
    // Each configuration gives two ends, one per arm, each with the other arm as it stands in that
    // same configuration. The pointers lead into `start` and `goals`, which must stay in place
    // until AnchorMargin returns.
    std::vector<MarginEnd> ends;
    for (const DualJointVector* q : {&start}) {
      ends.push_back({true, q->data(), q->data() + 6});
      ends.push_back({false, q->data() + 6, q->data()});
    }
    for (const DualJointVector& q : goals) {
      ends.push_back({true, q.data(), q.data() + 6});
      ends.push_back({false, q.data() + 6, q.data()});
    }
    AnchorMargin(around, request.marginMm, ends);
  }
  PathSearch<12> search;
  search.valid = [&around](const DualJointVector& q) { return DualConfigurationValid(q, around); };
  search.edgeClear = [&around](const DualJointVector& a, const DualJointVector& b) {
    return DualEdgeClear(a, b, around);
  };
  for (int arm = 0; arm < 2; ++arm)
    for (int j = 0; j < 6; ++j) {
      // The left arm takes places 0 to 5 and the right arm 6 to 11, the same layout as
      // DualJointVector.
      search.least[6 * arm + j] = windows[arm].min[j];
      search.most[6 * arm + j] = windows[arm].max[j];
    }
  search.seed = request.seed;
  search.maxSamples = request.maxSamples;
  search.poll = request.poll;
  const PathSearch<12>::Result found = search.Run(start, goals);
  result.samples = found.samples;
  result.proved = around;
  switch (found.outcome) {
    case PathSearch<12>::Outcome::kFound:
      out.path = found.path;
      result.goalIndex = place[found.goal];
      break;
    case PathSearch<12>::Outcome::kNoPath: result.failure = MotionFailure::kNoPath; break;
    case PathSearch<12>::Outcome::kInterrupted: result.failure = MotionFailure::kInterrupted; break;
  }
  return out;
}

// The request is taken by value, so the caller's copy keeps its goal. PlanMotion reads `goal` only
// when `goals` is empty, so a request passed here must leave `goals` empty.
MotionResult PlanMotionTo(MotionRequest request, double x, double y, double z) {
  const float g[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f, 0.0f, 0.0f};
  float q[6] = {};
  GoalCheck check;
  if (!CheckedGoalToJoints(request.leftArm, g, q, check)) {
    MotionResult result;
    result.failure = MotionFailure::kNoSolution;
    return result;
  }
  // A conversion can succeed and still end away from the goal, so this is asked separately and
  // reported with the distance and the reason.
  if (check.Misses()) {
    MotionResult result;
    result.failure = MotionFailure::kGoalMissed;
    result.missMm = check.missMm;
    result.why = check.why;
    return result;
  }
  for (int j = 0; j < 6; ++j) request.goal[j] = q[j];
  return PlanMotion(request);
}

// Gives an empty string for a planned motion. Each message is written into a fixed buffer with its
// size given, so a very long reason is cut off rather than written past the end.
std::string MotionFailureText(const MotionResult& result, bool leftArm) {
  const CClassicNumberScope classic;  // the C locale's numbers, whatever a caller set
  const char* arm = leftArm ? "left" : "right";
  char text[512];
  // `which` is "start" or "goal". A body number of 0 or more means the robot's shapes found the
  // problem; otherwise the kind tells a touch between the arms from a touch with an obstacle
  // point.
  const auto collision = [&](const char* which) {
    const ValidityProblem& p = result.problem;
    if (p.body >= 0)  // the robot's shapes
      std::snprintf(text, sizeof text, "the %s configuration collides: %s", which, RobotProblemText(p).c_str());
    else if (p.kind == ValidityProblem::Kind::kArms)
      std::snprintf(text, sizeof text, "the %s configuration collides with the other arm (their gap is %.1f mm)", which,
                    p.gapMm);
    else
      std::snprintf(text, sizeof text, "the %s configuration collides with obstacle point %.9g %.9g %.9g (segment %d)",
                    which, p.point[0], p.point[1], p.point[2], p.segment);
  };
  switch (result.failure) {
    case MotionFailure::kNone: return "";
    case MotionFailure::kNoSolution:
      std::snprintf(text, sizeof text, "the goal has no inverse kinematics solution for the %s arm%s%s", arm,
                    result.why.empty() ? "" : ": ", result.why.c_str());
      break;
    case MotionFailure::kGoalMissed:
      std::snprintf(text, sizeof text, "%s: the %s arm would end %.1f mm from it", result.why.c_str(), arm,
                    result.missMm);
      break;
    case MotionFailure::kStartOutsideLimits:
    case MotionFailure::kGoalOutsideLimits:
      std::snprintf(text, sizeof text, "the %s configuration is outside the %s arm's limits: joint %d at %.7g\u00b0 is outside %.7g..%.7g",
                    result.failure == MotionFailure::kGoalOutsideLimits ? "goal" : "start", arm, result.joint,
                    result.angleDeg, result.minDeg, result.maxDeg);
      break;
    case MotionFailure::kStartCollides: collision("start"); break;
    case MotionFailure::kGoalCollides: collision("goal"); break;
    case MotionFailure::kHeldArmTouches:
      // Names the arm from the problem and not from `leftArm`, because the arm that touches is the
      // held one, not the one asked to move.
      std::snprintf(text, sizeof text, "the %s arm, held where it stands, touches the scene: %s",
                    result.problem.leftArm ? "left" : "right", RobotProblemText(result.problem).c_str());
      break;
    case MotionFailure::kNoPath:
      std::snprintf(text, sizeof text, "no path within %zu samples (a larger budget may find one: --samples N, "
                    "or samples= in Python)", result.samples);
      break;
    case MotionFailure::kInterrupted: std::snprintf(text, sizeof text, "interrupted"); break;
    case MotionFailure::kLineStops:
      std::snprintf(text, sizeof text, "the straight line stops %.1f%% of the way: %s", 100.0 * result.fraction,
                    result.why.c_str());
      break;
  }
  // The text describes the first goal only, so with several goals the rest are mentioned as well:
  // a goalCount of 4 adds that none of the other 3 is usable.
  const bool aboutTheGoal =
      result.failure == MotionFailure::kGoalOutsideLimits || result.failure == MotionFailure::kGoalCollides;
  if (aboutTheGoal && result.goalCount > 1)
    return std::string(text) + " (and none of the goal's other " + std::to_string(result.goalCount - 1) +
           " configurations is within the limits and clear)";
  return text;
}

// Adds up the distances between neighbouring nodes; a path with no nodes or only one has length 0.
double JointPathLength(const JointPath& path) {
  double length = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) length += PathSearch<6>::Distance(path[i - 1], path[i]);
  return length;
}

double JointPathLength(const DualJointPath& path) {
  double length = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) length += PathSearch<12>::Distance(path[i - 1], path[i]);
  return length;
}

namespace {

// Serves both path types, taking the number of joints from the first node. The original nodes are
// kept exactly, and new ones are added only between them. `maxStep` must be above zero, since it
// is a divisor.
template <typename Path>
Path Densify(const Path& path, double maxStep) {
  Path out;
  if (path.empty()) return out;
  out.push_back(path[0]);
  for (std::size_t i = 1; i < path.size(); ++i) {
    double longest = 0.0;
    for (std::size_t j = 0; j < path[0].size(); ++j) longest = std::max(longest, std::fabs(path[i][j] - path[i - 1][j]));
    // Rounds up, so that no joint exceeds the step: 0.5 rad at 0.2 gives 3 parts and two new
    // nodes. The small subtraction keeps a quotient that rounding puts just above a whole number
    // from adding a part. Two equal nodes give one part and both stay.
    const int parts = std::max(1, static_cast<int>(std::ceil(longest / maxStep - 1e-9)));
    for (int k = 1; k < parts; ++k) {
      typename Path::value_type q;
      for (std::size_t j = 0; j < path[0].size(); ++j) q[j] = path[i - 1][j] + (path[i][j] - path[i - 1][j]) * k / parts;
      out.push_back(q);
    }
    out.push_back(path[i]);
  }
  return out;
}

}  // namespace

JointPath DensifyJointPath(const JointPath& path, double maxStep) { return Densify(path, maxStep); }

DualJointPath DensifyJointPath(const DualJointPath& path, double maxStep) { return Densify(path, maxStep); }
