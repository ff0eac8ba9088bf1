#include "MotionPlanner.h"

#include "InverseKinematics.h"
#include "NumberText.h"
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

// The longest joint-space step of one extension, radians: a fifth of the left arm's joint
// space diagonal, as is usual for RRT-Connect.
constexpr double kStepLength = 2.0;
// Spacing (radians of the most turning joint) of the quick looks along an edge before its proof.
constexpr double kProbeSpacing = 0.2;
// Samples between two calls of the poll.
constexpr std::size_t kSamplesPerPoll = 16;

struct Node {
  JointVector q;
  int parent;  // -1 for the root
};

double Distance(const JointVector& a, const JointVector& b) {
  double sum = 0.0;
  for (int j = 0; j < 6; ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
  return std::sqrt(sum);
}

// Uniform numbers from the request's seed, the same on every machine.
class Sampler {
 public:
  explicit Sampler(std::uint32_t seed) : m_engine(seed) {}
  double Unit() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 m_engine;
};

class Planner {
 public:
  Planner(const MotionRequest& request, const ArmLimits& limits) : m_request(request), m_limits(limits) {}

  bool Valid(const JointVector& q) {
    return ArmConfigurationValid(m_request.leftArm, q.data(), m_request.other, m_request.around);
  }
  bool EdgeClear(const JointVector& a, const JointVector& b) { return MotionEdgeClear(m_request, a, b); }

  // Grows `tree` from its node nearest `target` by at most one step; the new node's index, or
  // -1 when the step is blocked. `reached` tells whether it got to the target itself.
  int Extend(std::vector<Node>& tree, const JointVector& target, bool& reached) {
    std::size_t nearest = 0;
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const double d = Distance(tree[i].q, target);
      if (d < best) {
        best = d;
        nearest = i;
      }
    }
    JointVector q = target;
    reached = best <= kStepLength;
    if (!reached) {
      const double f = kStepLength / best;
      for (int j = 0; j < 6; ++j) q[j] = tree[nearest].q[j] + (target[j] - tree[nearest].q[j]) * f;
    }
    if (!Valid(q) || !EdgeClear(tree[nearest].q, q)) return -1;
    tree.push_back({q, static_cast<int>(nearest)});
    return static_cast<int>(tree.size() - 1);
  }

  // Extends `tree` towards `target` until it gets there (true) or is blocked.
  bool Connect(std::vector<Node>& tree, const JointVector& target) {
    for (;;) {
      bool reached = false;
      if (Extend(tree, target, reached) < 0) return false;
      if (reached) return true;
    }
  }

  MotionResult Search(const JointVector& start, const JointVector& goal) {
    MotionResult result;
    if (EdgeClear(start, goal)) {
      result.path = {start, goal};
      return result;
    }
    std::vector<Node> trees[2] = {{{start, -1}}, {{goal, -1}}};
    Sampler sampler(m_request.seed);
    int grow = 0;  // the tree that samples; the other connects to it
    for (std::size_t n = 1; n <= m_request.maxSamples; ++n) {
      result.samples = n;
      if (n % kSamplesPerPoll == 0 && m_request.poll && !m_request.poll()) {
        result.failure = MotionFailure::kInterrupted;
        return result;
      }
      JointVector sample;
      for (int j = 0; j < 6; ++j) sample[j] = m_limits.min[j] + sampler.Unit() * (m_limits.max[j] - m_limits.min[j]);
      bool reached = false;
      const int added = Extend(trees[grow], sample, reached);
      if (added >= 0) {
        std::vector<Node>& other = trees[1 - grow];
        if (Connect(other, trees[grow][added].q)) {
          const int meetGrow = added, meetOther = static_cast<int>(other.size() - 1);
          const std::vector<Node>& fromStart = grow == 0 ? trees[grow] : other;
          const std::vector<Node>& fromGoal = grow == 0 ? other : trees[grow];
          result.path = Join(fromStart, grow == 0 ? meetGrow : meetOther, fromGoal, grow == 0 ? meetOther : meetGrow);
          return result;
        }
      }
      grow = 1 - grow;
    }
    result.failure = MotionFailure::kNoPath;
    return result;
  }

 private:
  // The start tree's branch to its meeting node, then the goal tree's branch back to the goal;
  // the meeting configuration, which both trees hold, once.
  static JointPath Join(const std::vector<Node>& fromStart, int a, const std::vector<Node>& fromGoal, int b) {
    JointPath path;
    for (int i = a; i >= 0; i = fromStart[i].parent) path.push_back(fromStart[i].q);
    std::reverse(path.begin(), path.end());
    for (int i = fromGoal[b].parent; i >= 0; i = fromGoal[i].parent) path.push_back(fromGoal[i].q);
    return path;
  }

  const MotionRequest& m_request;
  const ArmLimits m_limits;
};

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
  double longest = 0.0;
  for (int j = 0; j < 6; ++j) longest = std::max(longest, std::fabs(b[j] - a[j]));
  int parts = 1;
  while (parts < 64 && longest / parts > kProbeSpacing) parts *= 2;
  for (int step = parts / 2; step >= 1; step /= 2) {
    for (int k = step; k < parts; k += 2 * step) {
      JointVector q;
      for (int j = 0; j < 6; ++j) q[j] = a[j] + (b[j] - a[j]) * k / parts;
      if (!ArmConfigurationValid(request.leftArm, q.data(), request.other, request.around)) return false;
    }
  }
  return ArmsMotionClear(ArmsMotion::Straight(request.leftArm, a.data(), b.data(), request.other), request.around);
}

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
    r.turnsFreely = true;
    return r;
  }();
  return leftArm ? left : right;
}

bool WrapIntoMotionLimits(bool leftArm, double q[6], int* outsideJoint, double slack) {
  const ArmLimits& limits = MotionLimits(leftArm);
  for (int j = 0; j < 6; ++j) {
    if (limits.turnsFreely) {
      if (!std::isfinite(q[j])) {
        if (outsideJoint != nullptr) *outsideJoint = j;
        return false;
      }
      q[j] = std::remainder(q[j], 2.0 * kPi);
      continue;
    }
    double a = q[j];
    if (a < limits.min[j]) a += 2.0 * kPi;
    if (a > limits.max[j]) a -= 2.0 * kPi;
    // The limits themselves are inside; so is anything that rounding puts a hair beyond them.
    if (!std::isnan(a) && a >= limits.min[j] - 1e-12 && a <= limits.max[j] + 1e-12) {
      q[j] = std::clamp(a, limits.min[j], limits.max[j]);
      continue;
    }
    // Outside: within the slack of the limits, the turn of the angle nearest them is kept.
    double best = HUGE_VAL, chosen = q[j];
    for (double turn : {-2.0, 0.0, 2.0}) {
      const double b = q[j] + turn * kPi;
      const double outside = std::max(limits.min[j] - b, b - limits.max[j]);
      if (outside < best) {
        best = outside;
        chosen = b;
      }
    }
    if (!(best <= slack)) {
      if (outsideJoint != nullptr) *outsideJoint = j;
      return false;
    }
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

MotionResult PlanMotion(const MotionRequest& request) {
  MotionResult result;
  JointVector start = request.start, goal = request.goal;
  int joint = 0;
  const JointVector rawStart = start, rawGoal = goal;
  if (!WrapIntoMotionLimits(request.leftArm, goal.data(), &joint)) {
    Outside(result, MotionFailure::kGoalOutsideLimits, request.leftArm, rawGoal.data(), joint);
    return result;
  }
  if (!WrapIntoMotionLimits(request.leftArm, start.data(), &joint, request.startSlack)) {
    Outside(result, MotionFailure::kStartOutsideLimits, request.leftArm, rawStart.data(), joint);
    return result;
  }
  if (!ArmConfigurationValid(request.leftArm, start.data(), request.other, request.around, &result.problem)) {
    result.failure = MotionFailure::kStartCollides;
    return result;
  }
  if (!ArmConfigurationValid(request.leftArm, goal.data(), request.other, request.around, &result.problem)) {
    result.failure = MotionFailure::kGoalCollides;
    return result;
  }
  // Joints that turn freely take the shorter way to the goal, and the search keeps within a turn
  // around the start and the goal.
  ArmLimits window = MotionLimits(request.leftArm);
  if (window.turnsFreely) {
    for (int j = 0; j < 6; ++j) {
      goal[j] = start[j] + std::remainder(goal[j] - start[j], 2.0 * kPi);
      const double centre = 0.5 * (start[j] + goal[j]);
      window.min[j] = centre - kPi;
      window.max[j] = centre + kPi;
    }
  }
  MotionRequest inner = request;
  if (request.around.shapes == ArmShapes::kRobot) {
    // The margin along the way; near the start or the goal, where that keeps less, half of what it
    // keeps, so that the proof has room to leave it.
    ArmSurroundings plain = request.around;
    plain.marginMm = 0.0;
    plain.anchorCount = 0;
    const double cap = std::max(0.0, request.marginMm);
    inner.around.marginMm = cap;
    inner.around.anchorLeft = request.leftArm;
    inner.around.anchorCount = 2;
    const JointVector* ends[2] = {&start, &goal};
    for (int n = 0; n < 2; ++n) {
      std::copy(ends[n]->begin(), ends[n]->end(), inner.around.anchors[n].q);
      inner.around.anchors[n].keptMm =
          std::max(0.0, std::min(cap, 0.5 * ArmConfigurationClearance(request.leftArm, ends[n]->data(),
                                                                     request.other, plain, 2.0 * cap)));
    }
  } else {
    // The margin along the way, no more than half of what the start and the goal keep.
    const double margin = std::max(
        0.0, std::min({request.marginMm,
                       0.5 * ArmConfigurationClearance(request.leftArm, start.data(), request.other, request.around,
                                                       request.marginMm * 2),
                       0.5 * ArmConfigurationClearance(request.leftArm, goal.data(), request.other, request.around,
                                                       request.marginMm * 2)}));
    inner.around.obstacleClearanceMm += margin;
    inner.around.armClearanceMm += margin;
  }
  Planner planner(inner, window);
  MotionResult found = planner.Search(start, goal);
  found.proved = inner.around;
  return found;
}

MotionResult PlanMotionTo(MotionRequest request, double x, double y, double z) {
  const float g[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f, 0.0f, 0.0f};
  float q[6] = {};
  GoalCheck check;
  if (!CheckedGoalToJoints(request.leftArm, g, q, check)) {
    MotionResult result;
    result.failure = MotionFailure::kNoSolution;
    return result;
  }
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

std::string MotionFailureText(const MotionResult& result, bool leftArm) {
  const CClassicNumberScope classic;  // the C locale's numbers, whatever a caller set
  const char* arm = leftArm ? "left" : "right";
  char text[320];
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
      std::snprintf(text, sizeof text, "the goal has no inverse kinematics solution for the %s arm", arm);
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
    case MotionFailure::kNoPath:
      std::snprintf(text, sizeof text, "no path within %zu samples", result.samples);
      break;
    case MotionFailure::kInterrupted: std::snprintf(text, sizeof text, "interrupted"); break;
  }
  return text;
}

double JointPathLength(const JointPath& path) {
  double length = 0.0;
  for (std::size_t i = 1; i < path.size(); ++i) length += Distance(path[i - 1], path[i]);
  return length;
}

JointPath DensifyJointPath(const JointPath& path, double maxStep) {
  JointPath out;
  if (path.empty()) return out;
  out.push_back(path[0]);
  for (std::size_t i = 1; i < path.size(); ++i) {
    double longest = 0.0;
    for (int j = 0; j < 6; ++j) longest = std::max(longest, std::fabs(path[i][j] - path[i - 1][j]));
    const int parts = std::max(1, static_cast<int>(std::ceil(longest / maxStep - 1e-9)));
    for (int k = 1; k < parts; ++k) {
      JointVector q;
      for (int j = 0; j < 6; ++j) q[j] = path[i - 1][j] + (path[i][j] - path[i - 1][j]) * k / parts;
      out.push_back(q);
    }
    out.push_back(path[i]);
  }
  return out;
}
