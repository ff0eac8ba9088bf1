#include "GoalMotion.h"

#include "RobotValidity.h"

#include "ForwardKinematics.h"
#include "MatrixHelpers.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

const double kPi = std::acos(-1.0);

// Goal configurations searched for at once (each is a root of the goal tree and may anchor the
// margin).
constexpr std::size_t kMostSearchedGoals = 16;
// Per arm, the goal configurations that a motion of both arms combines first; when none of their
// pairs keeps the arms apart, twice as many, up to kMostPairedGoalsPerArm.
constexpr std::size_t kMostDualGoalsPerArm = 6;
constexpr std::size_t kMostPairedGoalsPerArm = 48;
// Searches for a faster motion after the first (other seeds, every goal configuration that could
// be faster, the one reached included), and their share of the samples.
constexpr int kBetterGoalRounds = 4;
constexpr std::size_t kBetterGoalSampleShare = 4;
// A goal configuration is searched for again only when it could save this share of the time.
constexpr double kWorthSearching = 0.98;

cv::Matx33d AboutHandAxis(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {1, 0, 0, 0, c, -s, 0, s, c};
}

void AddPose(bool leftArm, const double position[3], const cv::Matx33d& rotation, double axisTurn,
             std::vector<GoalConfiguration>& out) {
  IkSolution solutions[kIkBranches];
  const int n = HandPoseSolutions(leftArm, position, rotation, solutions);
  double roll = 0, pitch = 0, yaw = 0;
  MatrixToRollPitchYaw(rotation, roll, pitch, yaw);
  for (int i = 0; i < n; ++i) {
    GoalConfiguration c;
    std::copy(solutions[i].q, solutions[i].q + 6, c.q.begin());
    c.branch = solutions[i].branch;
    c.axisTurn = axisTurn;
    c.rpy[0] = roll;
    c.rpy[1] = pitch;
    c.rpy[2] = yaw;
    out.push_back(c);
  }
}

// A configuration for the search: wrapped into the arm's limits, and for joints that turn freely
// the shorter way from `from`; false when outside the limits.
bool ForSearch(bool leftArm, const JointVector& from, JointVector& q) {
  if (!WrapIntoMotionLimits(leftArm, q.data())) return false;
  if (MotionLimits(leftArm).turnsFreely)
    for (int j = 0; j < 6; ++j) q[j] = from[j] + std::remainder(q[j] - from[j], 2.0 * kPi);
  return true;
}

// The goal configurations within the limits and clear (the other arm as the request holds it),
// nearest first by the least time any motion needs from the start.
struct Ranked {
  GoalConfiguration goal;
  double least;
};
// A goal of many configurations (1,568 with a free orientation) in a crowded scene takes seconds
// to sort: the request's poll is asked every few of them.
constexpr std::size_t kConfigurationsPerPoll = 8;

std::vector<Ranked> UsableGoals(const MotionRequest& request, const std::vector<GoalConfiguration>& all,
                                const TimingLimits& limits, const double* other, bool& interrupted) {
  std::vector<Ranked> usable;
  JointVector start = request.start;
  WrapIntoMotionLimits(request.leftArm, start.data(), nullptr, request.startSlack);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (request.poll && i % kConfigurationsPerPoll == 0 && !request.poll()) {
      interrupted = true;
      return {};
    }
    GoalConfiguration g = all[i];
    if (!ForSearch(request.leftArm, start, g.q)) continue;
    if (!ArmConfigurationValid(request.leftArm, g.q.data(), other, request.around)) continue;
    usable.push_back({g, LeastDuration<6>(start, g.q, limits)});
  }
  std::stable_sort(usable.begin(), usable.end(), [](const Ranked& a, const Ranked& b) { return a.least < b.least; });
  return usable;
}

// A hand orientation of an any-orientation goal: the approach turned by `pitch` and `yaw` from
// the goal's rotation (straight ahead), the hand by `turn` about its own axis (rad).
struct Orientation {
  double pitch = 0.0, yaw = 0.0, turn = 0.0;
};

cv::Matx33d OrientationRotation(const ArmGoal& goal, const Orientation& o) {
  return HandRotation(0.0, o.pitch, o.yaw) * GoalRotation(goal) * AboutHandAxis(o.turn);
}

// The coarse set of an any-orientation goal: approach directions up to 90 degrees from straight
// ahead every 30 degrees in pitch and yaw, each turned about the hand's axis every 90 degrees.
constexpr int kCoarseSteps = 3, kCoarseTurns = 4;
const double kCoarseStep = kPi / 6;

// Where none of the coarse set is usable, the best few of them (the most clearance, within the
// limits) are refined: a descent over pitch, yaw and turn, from steps of 10 degrees down to
// 1.25, each step trying the 26 neighbours about the best so far. Bounded by kMostRefined
// configurations tried in all (about as many as the coarse set has).
constexpr std::size_t kRefinedCandidates = 6, kMostRefined = 2000, kMostRefinedUsable = 8;
const double kFirstRefineStep = kPi / 18, kLastRefineStep = kPi / 144;

// Usable configurations of an any-orientation goal found near the coarse set's best, nearest
// first; empty when none within the bound.
std::vector<Ranked> RefinedOrientations(const MotionRequest& request, const ArmGoal& goal,
                                        const std::vector<GoalConfiguration>& coarse, const TimingLimits& limits,
                                        bool& interrupted, std::size_t& tried) {
  const bool left = request.leftArm;
  JointVector start = request.start;
  WrapIntoMotionLimits(left, start.data(), nullptr, request.startSlack);
  constexpr double kCap = 50.0;
  // How near a configuration is to valid: its depth in what it meets, or its clearance.
  const auto depth = [&](const JointVector& q) {
    return request.around.shapes == ArmShapes::kRobot
               ? RobotConfigurationDepth(left, q.data(), request.other, request.around, kCap)
               : ArmConfigurationClearance(left, q.data(), request.other, request.around, kCap);
  };
  // The depth of the goal's branch at an orientation; -inf without one within the limits.
  const auto score = [&](const Orientation& o, int branch, GoalConfiguration& found) {
    ++tried;
    std::vector<GoalConfiguration> poses;
    AddPose(left, goal.position, OrientationRotation(goal, o), o.turn, poses);
    for (GoalConfiguration& c : poses) {
      if (c.branch != branch) continue;
      c.orientationFree = true;
      c.approach[0] = o.pitch;
      c.approach[1] = o.yaw;
      if (!ForSearch(left, start, c.q)) break;
      found = c;
      return depth(c.q);
    }
    return -HUGE_VAL;
  };
  // The coarse set's configurations within the limits, by their depth.
  struct Candidate {
    Orientation o;
    int branch;
    double clearance;
  };
  std::vector<Candidate> candidates;
  for (const GoalConfiguration& c : coarse) {
    JointVector q = c.q;
    if (!ForSearch(left, start, q)) continue;
    candidates.push_back({{c.approach[0], c.approach[1], c.axisTurn}, c.branch, depth(q)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.clearance > b.clearance; });
  if (candidates.size() > kRefinedCandidates) candidates.resize(kRefinedCandidates);

  std::vector<Ranked> usable;
  for (const Candidate& from : candidates) {
    Orientation at = from.o;
    double best = from.clearance;
    for (double step = kFirstRefineStep; step >= kLastRefineStep * 0.999 && tried < kMostRefined; step /= 2) {
      for (bool moved = true; moved && tried < kMostRefined;) {
        moved = false;
        Orientation next = at;
        GoalConfiguration nextConfiguration;
        for (int dp = -1; dp <= 1; ++dp)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dt = -1; dt <= 1; ++dt) {
              if ((dp == 0 && dy == 0 && dt == 0) || tried >= kMostRefined) continue;
              if (request.poll && tried % kConfigurationsPerPoll == 0 && !request.poll()) {
                interrupted = true;
                return {};
              }
              // Approach directions stay within 90 degrees of straight ahead.
              const Orientation o{std::clamp(at.pitch + dp * step, -kPi / 2, kPi / 2),
                                  std::clamp(at.yaw + dy * step, -kPi / 2, kPi / 2), at.turn + dt * step};
              GoalConfiguration c;
              const double clearance = score(o, from.branch, c);
              if (clearance > best) {
                best = clearance;
                next = o;
                nextConfiguration = c;
              }
            }
        if (best > -HUGE_VAL && (next.pitch != at.pitch || next.yaw != at.yaw || next.turn != at.turn)) {
          at = next;
          moved = true;
          if (best > 0.0 && ArmConfigurationValid(left, nextConfiguration.q.data(), request.other, request.around)) {
            usable.push_back({nextConfiguration, LeastDuration<6>(start, nextConfiguration.q, limits)});
            moved = false;
            step = 0.0;  // this candidate is done
          }
        }
      }
    }
    if (usable.size() >= kMostRefinedUsable || tried >= kMostRefined) break;
  }
  std::stable_sort(usable.begin(), usable.end(), [](const Ranked& a, const Ranked& b) { return a.least < b.least; });
  return usable;
}

// Why a hand goal has no configuration: the Moves' conversion of the same pose says how it misses.
void NoConfiguration(bool leftArm, const ArmGoal& goal, MotionResult& result) {
  result.failure = MotionFailure::kNoSolution;
  if (goal.kind != ArmGoal::Kind::kHand) return;
  // Out of reach: by how much, for the goal's approach direction or for any.
  const cv::Matx33d rotation = GoalRotation(goal);
  const double approach[3] = {rotation(0, 0), rotation(1, 0), rotation(2, 0)};
  const bool anyOrientation = goal.free == ArmGoal::Free::kOrientation;
  const double shortfall = ReachShortfallMm(leftArm, goal.position, anyOrientation ? nullptr : approach);
  if (shortfall > 0.0) {
    const CClassicNumberScope classic;
    char text[160];
    std::snprintf(text, sizeof text, "it lies %.1f mm outside the arm's reach%s", shortfall,
                  anyOrientation ? " in any orientation" : "");
    result.why = text;
    result.missMm = shortfall;
    if (std::fabs(goal.position[0]) <= 10 && std::fabs(goal.position[1]) <= 10 && std::fabs(goal.position[2]) <= 10)
      result.why += " (its coordinates all lie within 10: they look like metres, and goals are in mm)";
  }
  if (goal.free == ArmGoal::Free::kOrientation) return;
  double roll = 0, pitch = 0, yaw = 0;
  MatrixToRollPitchYaw(GoalRotation(goal), roll, pitch, yaw);
  const double degrees = 180.0 / kPi;
  const float g[6] = {static_cast<float>(goal.position[0]), static_cast<float>(goal.position[1]),
                      static_cast<float>(goal.position[2]), static_cast<float>(std::remainder(roll + kPi, 2 * kPi) * degrees),
                      static_cast<float>(pitch * degrees), static_cast<float>(yaw * degrees)};
  float q[6];
  GoalCheck check;
  if (CheckedGoalToJoints(leftArm, g, q, check) && check.Misses()) {
    result.failure = MotionFailure::kGoalMissed;
    result.missMm = check.missMm;
    result.why = check.why;
  }
}

// A search after the first shortens its path with less patience, and its corners' blends are
// proved only when it could be faster than the motion to beat: at full speed with every blend
// as it comes (which proving can only slow).
constexpr std::size_t kQuickPatience = 20, kQuickAttempts = 150;

// A test that asks the poll first: once it says stop, nothing more is clear, so the shortening
// and the timing end within a few looks.
template <typename Test>
Test Polled(const Test& test, const std::function<bool()>& poll, bool& interrupted) {
  if (!poll) return test;
  return [test, &poll, &interrupted](const auto&... args) {
    if (interrupted || !poll()) {
      interrupted = true;
      return false;
    }
    return test(args...);
  };
}

// Shortens and times the planned path; false (and no trajectory) when it cannot beat `beat` s or
// the poll said stop (the plan then says kInterrupted).
bool ShortenAndTime(const MotionRequest& request, const TimingLimits& limits, GoalMotion& m, double beat) {
  // Shortcuts and blends are proved as the planner's own edges were: with its margin.
  MotionRequest proved = request;
  proved.goals.clear();
  proved.around = m.plan.proved;
  bool interrupted = false;
  const EdgeTest clear = Polled<EdgeTest>(MotionEdgeTest(proved), request.poll, interrupted);
  const bool quick = beat < HUGE_VAL;
  m.shortened = quick ? ShortenJointPath(m.plan.path, clear, request.seed, kQuickPatience, kQuickAttempts)
                      : ShortenJointPath(m.plan.path, clear, request.seed);
  if (!interrupted && quick && CTimedJointPath(m.shortened, limits).Duration() >= beat) return false;
  const std::function<bool(const ArmsMotion&)> blendClear = Polled<std::function<bool(const ArmsMotion&)>>(
      [&proved](const ArmsMotion& blend) { return ArmsMotionClear(blend, proved.around); }, request.poll, interrupted);
  if (!interrupted) m.trajectory = TimeJointPath(m.shortened, limits, blendClear, request.leftArm, request.other);
  if (interrupted) {
    m.plan.failure = MotionFailure::kInterrupted;
    return false;
  }
  return true;
}

bool ShortenAndTime(const DualMotionRequest& request, const TimingLimits& limits, DualGoalMotion& m, double beat) {
  const ArmSurroundings around = m.plan.status.proved;
  bool interrupted = false;
  const PathEdgeTest<12> clear = Polled<PathEdgeTest<12>>(
      [&around](const DualJointVector& a, const DualJointVector& b) { return DualEdgeClear(a, b, around); },
      request.poll, interrupted);
  const bool quick = beat < HUGE_VAL;
  m.shortened = quick ? ShortenPath<12>(m.plan.path, clear, request.seed, kQuickPatience, kQuickAttempts)
                      : ShortenPath<12>(m.plan.path, clear, request.seed);
  if (!interrupted && quick && CTimedDualPath(m.shortened, limits).Duration() >= beat) return false;
  const std::function<bool(const CTimedDualPath&, std::size_t)> blendClear =
      Polled<std::function<bool(const CTimedDualPath&, std::size_t)>>(
          [&around](const CTimedDualPath& timed, std::size_t k) { return ArmsMotionClear(timed.BlendMotion(k), around); },
          request.poll, interrupted);
  if (!interrupted) m.trajectory = TimePath<12>(m.shortened, limits, blendClear);
  if (interrupted) {
    m.plan.status.failure = MotionFailure::kInterrupted;
    return false;
  }
  const DualJointVector& a = m.shortened.front();
  const DualJointVector& b = m.shortened.back();
  for (int arm = 0; arm < 2; ++arm) {
    m.moved[arm] = false;
    for (int j = 0; j < 6; ++j) m.moved[arm] = m.moved[arm] || a[6 * arm + j] != b[6 * arm + j];
  }
  return true;
}

// A search after the first: another seed and a share of the samples.
template <typename Request>
void ForRound(Request& inner, const Request& request, int round) {
  if (round == 0) return;
  inner.maxSamples = std::max<std::size_t>(1, request.maxSamples / kBetterGoalSampleShare);
  inner.seed = request.seed + static_cast<std::uint32_t>(round);
}

// Plans to ranked goals (`least`: each one's least duration, ascending): the nearest
// kMostSearchedGoals together first; then, while some could be faster than the best motion
// found, those again with another seed (a search takes the first way it finds, not the fastest).
// plan(indices, round, beat, motion, reached index, interrupted) plans to the goals of the given
// indices; false when nothing was found or it cannot beat `beat` s. True when a motion was found; `best` holds it, or the first
// failure.
template <typename Motion, typename Plan>
bool SearchRanked(const std::vector<double>& least, const Plan& plan, Motion& best) {
  bool found = false;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < least.size() && order.size() < kMostSearchedGoals; ++i) order.push_back(i);
  for (int round = 0; round <= kBetterGoalRounds && !order.empty(); ++round) {
    Motion m;
    std::size_t index = 0;
    bool interrupted = false;
    const double beat = found ? best.trajectory.Duration() : HUGE_VAL;
    if (plan(order, round, beat, m, index, interrupted)) {
      if (!found || m.trajectory.Duration() < best.trajectory.Duration()) best = std::move(m);
      found = true;
    } else {
      if (!found) best = std::move(m);
      if (!found || interrupted) break;
    }
    order.clear();
    for (std::size_t i = 0; i < least.size() && order.size() < kMostSearchedGoals; ++i)
      if (least[i] < kWorthSearching * best.trajectory.Duration()) order.push_back(i);
  }
  return found;
}

// Both arms to pairs of their ranked configurations: the pairs that keep the arms apart,
// nearest (by the slower arm) first.
void PlanToPairs(const DualMotionRequest& request, const std::vector<Ranked> perArm[2], const TimingLimits& limits,
                 DualGoalMotion& best) {
  struct Pair {
    DualJointVector q;
    std::size_t left, right;
    double least;
  };
  // The nearest few of each arm first, more while no pair keeps the arms apart.
  std::vector<Pair> pairs, apart;
  for (std::size_t most = kMostDualGoalsPerArm;; most *= 2) {
    pairs.clear();
    for (std::size_t l = 0; l < std::min(most, perArm[0].size()); ++l)
      for (std::size_t r = 0; r < std::min(most, perArm[1].size()); ++r) {
        Pair p;
        std::copy(perArm[0][l].goal.q.begin(), perArm[0][l].goal.q.end(), p.q.begin());
        std::copy(perArm[1][r].goal.q.begin(), perArm[1][r].goal.q.end(), p.q.begin() + 6);
        p.left = l;
        p.right = r;
        p.least = std::max(perArm[0][l].least, perArm[1][r].least);
        pairs.push_back(p);
      }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.least < b.least; });
    apart.clear();
    for (const Pair& p : pairs)
      if (DualConfigurationValid(p.q, request.around)) apart.push_back(p);
    const bool all = most >= perArm[0].size() && most >= perArm[1].size();
    if (!apart.empty() || all || most >= kMostPairedGoalsPerArm) break;
  }
  if (apart.empty()) {
    // No pair keeps the arms apart: the planner names why for the nearest.
    DualMotionRequest inner = request;
    inner.goals.clear();
    for (const Pair& p : pairs) inner.goals.push_back(p.q);
    best.plan = PlanDualMotion(inner);
    return;
  }
  std::vector<double> least;
  for (const Pair& p : apart) least.push_back(p.least);
  const auto plan = [&](const std::vector<std::size_t>& order, int round, double beat, DualGoalMotion& m,
                        std::size_t& index, bool& interrupted) {
    DualMotionRequest inner = request;
    inner.goals.clear();
    for (std::size_t i : order) inner.goals.push_back(apart[i].q);
    ForRound(inner, request, round);
    m.plan = PlanDualMotion(inner);
    interrupted = m.plan.status.failure == MotionFailure::kInterrupted;
    if (!m.plan.Planned()) return false;
    index = m.plan.status.goalIndex;
    m.reached[0] = perArm[0][apart[order[index]].left].goal;
    m.reached[1] = perArm[1][apart[order[index]].right].goal;
    const bool better = ShortenAndTime(inner, limits, m, beat);
    interrupted = m.plan.status.failure == MotionFailure::kInterrupted;
    return better;
  };
  SearchRanked(least, plan, best);
}

}  // namespace

cv::Matx33d GoalRotation(const ArmGoal& goal) {
  if (goal.rpyGiven) return HandRotation(goal.rpy[0], goal.rpy[1], goal.rpy[2]);
  return IkGoalRotation(0.0, 0.0, 0.0);
}

std::vector<GoalConfiguration> GoalConfigurations(bool leftArm, const ArmGoal& goal) {
  std::vector<GoalConfiguration> out;
  switch (goal.kind) {
    case ArmGoal::Kind::kJoints: {
      GoalConfiguration c;
      c.q = goal.joints;
      out.push_back(c);
      return out;
    }
    case ArmGoal::Kind::kLine: return out;
    case ArmGoal::Kind::kHand: break;
  }
  const cv::Matx33d rotation = GoalRotation(goal);
  switch (goal.free) {
    case ArmGoal::Free::kNone: AddPose(leftArm, goal.position, rotation, 0.0, out); break;
    case ArmGoal::Free::kAxis:
      for (int k = 0; k < kFreeAxisSamples; ++k) {
        const double turn = 2.0 * kPi * k / kFreeAxisSamples;
        AddPose(leftArm, goal.position, rotation * AboutHandAxis(turn), turn, out);
      }
      break;
    case ArmGoal::Free::kOrientation:
      // Approach directions up to 90 degrees from the Moves' (straight ahead), every 30 degrees in
      // yaw and pitch; each turned about the hand's axis every 90 degrees.
      for (int pitch = -kCoarseSteps; pitch <= kCoarseSteps; ++pitch)
        for (int yaw = -kCoarseSteps; yaw <= kCoarseSteps; ++yaw)
          for (int turn = 0; turn < kCoarseTurns; ++turn) {
            const Orientation o{pitch * kCoarseStep, yaw * kCoarseStep, turn * 2 * kPi / kCoarseTurns};
            const std::size_t first = out.size();
            AddPose(leftArm, goal.position, OrientationRotation(goal, o), o.turn, out);
            for (std::size_t i = first; i < out.size(); ++i) {
              out[i].orientationFree = true;
              out[i].approach[0] = o.pitch;
              out[i].approach[1] = o.yaw;
            }
          }
      break;
  }
  return out;
}

std::string GoalConfigurationText(const GoalConfiguration& reached) {
  if (reached.branch < 0) return "the joint goal";
  const CClassicNumberScope classic;
  std::string text = "branch " + std::to_string(reached.branch) + " (" + IkBranchText(reached.branch) + ")";
  const double turned = reached.axisTurn * 180.0 / kPi;
  if (reached.orientationFree) {
    char more[96];
    // Whole degrees, without a negative zero.
    const auto whole = [](double rad) { return std::round(rad * 180.0 / kPi) + 0.0; };
    std::snprintf(more, sizeof more, ", hand at roll %.0f\u00b0 pitch %.0f\u00b0 yaw %.0f\u00b0", whole(reached.rpy[0]),
                  whole(reached.rpy[1]), whole(reached.rpy[2]));
    text += more;
  } else if (std::fabs(turned) > 1e-9) {
    char more[64];
    std::snprintf(more, sizeof more, ", hand turned %.0f\u00b0 about its axis", turned);
    text += more;
  }
  return text;
}

GoalMotion PlanGoalMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits) {
  if (goal.kind == ArmGoal::Kind::kLine) return PlanLineMotion(request, goal, limits);
  GoalMotion best;
  const std::vector<GoalConfiguration> all = GoalConfigurations(request.leftArm, goal);
  best.configurations = all.size();
  if (all.empty()) {
    NoConfiguration(request.leftArm, goal, best.plan);
    return best;
  }
  bool interrupted = false;
  std::vector<Ranked> usable = UsableGoals(request, all, limits, request.other, interrupted);
  // A free orientation whose coarse samples all fail: the nearest misses refined.
  std::size_t refined = 0;
  if (usable.empty() && !interrupted && goal.free == ArmGoal::Free::kOrientation)
    usable = RefinedOrientations(request, goal, all, limits, interrupted, refined);
  if (interrupted) {
    best.plan.failure = MotionFailure::kInterrupted;
    return best;
  }
  best.usable = usable.size();
  if (usable.empty()) {
    // None is within the limits and clear: the planner names why for the nearest.
    MotionRequest inner = request;
    inner.goals.clear();
    JointVector start = request.start;
    WrapIntoMotionLimits(request.leftArm, start.data(), nullptr, request.startSlack);
    // Those within the limits first: their collisions say more than another's limits.
    std::vector<std::pair<double, JointVector>> ranked;
    for (const GoalConfiguration& c : all) {
      JointVector q = c.q;
      const bool within = ForSearch(request.leftArm, start, q);
      ranked.push_back({LeastDuration<6>(start, q, limits) + (within ? 0.0 : 1e9), c.q});
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& r : ranked) inner.goals.push_back(r.second);
    best.plan = PlanMotion(inner);
    best.configurations = all.size();
    return best;
  }
  std::vector<double> least;
  for (const Ranked& r : usable) least.push_back(r.least);
  const auto plan = [&](const std::vector<std::size_t>& order, int round, double beat, GoalMotion& m,
                        std::size_t& index, bool& interrupted) {
    MotionRequest inner = request;
    inner.goals.clear();
    for (std::size_t i : order) inner.goals.push_back(usable[i].goal.q);
    ForRound(inner, request, round);
    m.plan = PlanMotion(inner);
    interrupted = m.plan.failure == MotionFailure::kInterrupted;
    if (!m.plan.Planned()) return false;
    index = m.plan.goalIndex;
    m.reached = usable[order[index]].goal;
    const bool better = ShortenAndTime(inner, limits, m, beat);
    interrupted = m.plan.failure == MotionFailure::kInterrupted;
    return better;
  };
  SearchRanked(least, plan, best);
  best.configurations = all.size();
  best.usable = usable.size();
  return best;
}

DualGoalMotion PlanDualGoalMotion(const DualMotionRequest& request, const ArmGoal goals[2],
                                  const TimingLimits& limits) {
  DualGoalMotion best;
  // Each arm's usable configurations against the scene and the robot's fixed parts alone, the
  // nearest few; then their pairs that keep the arms apart, nearest (by the slower arm) first.
  std::vector<Ranked> perArm[2];
  for (int arm = 0; arm < 2; ++arm) {
    MotionRequest single;
    single.leftArm = arm == 0;
    std::copy(request.start.begin() + 6 * arm, request.start.begin() + 6 * arm + 6, single.start.begin());
    single.around = request.around;
    single.startSlack = request.startSlack;
    single.poll = request.poll;
    const std::vector<GoalConfiguration> all = GoalConfigurations(arm == 0, goals[arm]);
    if (all.empty()) {
      NoConfiguration(arm == 0, goals[arm], best.plan.status);
      best.plan.leftArm = arm == 0;
      return best;
    }
    bool interrupted = false;
    perArm[arm] = UsableGoals(single, all, limits, nullptr, interrupted);
    if (interrupted) {
      best.plan.status.failure = MotionFailure::kInterrupted;
      best.plan.leftArm = arm == 0;
      return best;
    }
    if (perArm[arm].empty()) {
      // The planner names why for the nearest, as for one arm.
      single.goals.clear();
      for (const GoalConfiguration& c : all) single.goals.push_back(c.q);
      best.plan.status = PlanMotion(single);
      best.plan.leftArm = arm == 0;
      if (best.plan.status.Planned()) best.plan.status.failure = MotionFailure::kNoPath;
      return best;
    }
  }
  PlanToPairs(request, perArm, limits, best);
  return best;
}

GoalMotion PlanLineMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits) {
  GoalMotion m;
  m.configurations = 0;
  m.fraction = 0.0;
  JointVector start = request.start;
  if (!MotionStartUsable(request, start, m.plan)) return m;
  // The margin along the line, less near the start where that keeps less.
  MotionRequest inner = request;
  inner.goals.clear();
  if (request.around.shapes == ArmShapes::kRobot)
    AnchorMargin(inner.around, request.marginMm, {{request.leftArm, start.data(), request.other}});
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(request.leftArm, start.data(), poses);
  const cv::Vec3d from(poses[7](0, 3), poses[7](1, 3), poses[7](2, 3));
  const cv::Vec3d to(goal.position[0], goal.position[1], goal.position[2]);
  const cv::Matx33d rotation(poses[7](0, 0), poses[7](0, 1), poses[7](0, 2), poses[7](1, 0), poses[7](1, 1),
                             poses[7](1, 2), poses[7](2, 0), poses[7](2, 1), poses[7](2, 2));
  const double length = cv::norm(to - from);
  const int cuts = std::max(1, static_cast<int>(std::ceil(length / kLineStepMm)));
  const ArmLimits& armLimits = MotionLimits(request.leftArm);
  const CClassicNumberScope classic;
  char why[400] = "";
  JointPath path = {start};
  JointVector previous = start;
  int branch = -1;
  int done = 0;
  for (int i = 1; i <= cuts && why[0] == '\0'; ++i) {
    if (i % 16 == 0 && request.poll && !request.poll()) {
      m.plan.failure = MotionFailure::kInterrupted;
      return m;
    }
    const cv::Vec3d p = from + (to - from) * (static_cast<double>(i) / cuts);
    IkSolution solutions[kIkBranches];
    const int n = HandPoseSolutions(request.leftArm, p.val, rotation, solutions);
    double nearest = HUGE_VAL;
    JointVector q{};
    int turned = 0, chosen = -1;
    for (int s = 0; s < n; ++s) {
      JointVector c;
      double most = 0.0;
      int joint = 0;
      for (int j = 0; j < 6; ++j) {
        c[j] = previous[j] + std::remainder(solutions[s].q[j] - previous[j], 2.0 * kPi);
        if (std::fabs(c[j] - previous[j]) > most) {
          most = std::fabs(c[j] - previous[j]);
          joint = j;
        }
      }
      if (most < nearest) {
        nearest = most;
        q = c;
        turned = joint;
        chosen = solutions[s].branch;
      }
    }
    if (n == 0) {
      std::snprintf(why, sizeof why, "the hand cannot reach %.1f %.1f %.1f with its orientation", p[0], p[1], p[2]);
      break;
    }
    if (nearest > kLineMostTurnRad) {
      std::snprintf(why, sizeof why,
                    "joint %d would turn %.1f\u00b0 within %.1f mm of the line (a singular pose, or the arm changing "
                    "its branch)",
                    turned + 1, nearest * 180.0 / kPi, length / cuts);
      break;
    }
    if (!armLimits.turnsFreely) {
      for (int j = 0; j < 6 && why[0] == '\0'; ++j)
        if (q[j] < armLimits.min[j] || q[j] > armLimits.max[j])
          std::snprintf(why, sizeof why, "joint %d would leave the %s arm's limits (%.1f\u00b0 outside %.7g..%.7g)",
                        j + 1, request.leftArm ? "left" : "right", q[j] * 180.0 / kPi, armLimits.min[j] * 180.0 / kPi,
                        armLimits.max[j] * 180.0 / kPi);
      if (why[0] != '\0') break;
    }
    ValidityProblem problem;
    if (!ArmConfigurationValid(request.leftArm, q.data(), request.other, inner.around, &problem)) {
      std::snprintf(why, sizeof why, "the arm would collide there: %s",
                    problem.body >= 0 ? RobotProblemText(problem).c_str() : "with an obstacle point");
      break;
    }
    // Between the cuts the joints move straight: the hand must stay near the line there too.
    JointVector middle;
    for (int j = 0; j < 6; ++j) middle[j] = 0.5 * (previous[j] + q[j]);
    ArmLinkPoses(request.leftArm, middle.data(), poses);
    const cv::Vec3d h(poses[7](0, 3), poses[7](1, 3), poses[7](2, 3));
    const cv::Vec3d u = length > 0 ? (to - from) / length : cv::Vec3d(0, 0, 0);
    const cv::Vec3d off = (h - from) - u * (h - from).dot(u);
    if (cv::norm(off) > 0.5 * kLineToleranceMm) {
      std::snprintf(why, sizeof why, "the hand would stray %.2f mm from the line between two cuts", cv::norm(off));
      break;
    }
    if (!MotionEdgeClear(inner, previous, q)) {
      std::snprintf(why, sizeof why, "the motion between two cuts %.1f mm apart cannot be proved clear", length / cuts);
      break;
    }
    path.push_back(q);
    previous = q;
    branch = chosen;
    done = i;
  }
  m.fraction = static_cast<double>(done) / cuts;
  if (why[0] != '\0') {
    m.plan.failure = MotionFailure::kLineStops;
    m.plan.fraction = m.fraction;
    m.plan.why = why;
    return m;
  }
  m.plan.path = path;
  m.plan.proved = inner.around;
  m.reached.q = path.back();
  m.reached.branch = branch;
  double roll = 0, pitch = 0, yaw = 0;
  MatrixToRollPitchYaw(rotation, roll, pitch, yaw);
  m.reached.rpy[0] = roll;
  m.reached.rpy[1] = pitch;
  m.reached.rpy[2] = yaw;
  m.configurations = m.usable = 1;
  // No shortcut: the cuts are the line. The corners between them are all but straight.
  m.shortened = path;
  m.trajectory = TimeJointPath(
      path, limits, [&inner](const ArmsMotion& blend) { return ArmsMotionClear(blend, inner.around); },
      request.leftArm, request.other);
  return m;
}

YieldingMotion PlanYieldingMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits) {
  YieldingMotion out;
  out.single = PlanGoalMotion(request, goal, limits);
  const MotionFailure f = out.single.plan.failure;
  // Only what the other arm may be in the way of: the goal's configurations or the path.
  if (out.single.plan.Planned() || request.other == nullptr || goal.kind == ArmGoal::Kind::kLine ||
      (f != MotionFailure::kGoalCollides && f != MotionFailure::kNoPath))
    return out;
  const bool left = request.leftArm;
  const int own = left ? 0 : 1, theirs = left ? 1 : 0;
  // Where the other arm stands, as its limits name it (a reading of 229 degrees may come as -131).
  JointVector otherStart;
  std::copy(request.other, request.other + 6, otherStart.begin());
  WrapIntoMotionLimits(!left, otherStart.data(), nullptr, 2.0 * kPi);
  MotionRequest alone = request;
  alone.other = nullptr;
  std::vector<Ranked> perArm[2];
  bool interrupted = false;
  const auto stopped = [&] {
    out.single.plan.failure = MotionFailure::kInterrupted;
    return out;
  };
  perArm[own] = UsableGoals(alone, GoalConfigurations(left, goal), limits, nullptr, interrupted);
  if (interrupted) return stopped();
  if (perArm[own].empty()) return out;
  // The other arm's configurations, ever farther from where it stands, that are clear of the scene
  // and of the moving arm in one of its goal configurations; the nearest few.
  MotionRequest otherArm;
  otherArm.leftArm = !left;
  otherArm.start = otherStart;
  otherArm.around = request.around;
  otherArm.startSlack = 2.0 * kPi;
  otherArm.poll = request.poll;
  const ArmLimits& otherLimits = MotionLimits(!left);
  std::mt19937_64 engine(request.seed ^ 0x5851f42dU);
  const auto unit = [&engine] { return static_cast<double>(engine() >> 11) * 0x1.0p-53; };
  std::vector<GoalConfiguration> candidates;
  const auto consider = [&](const JointVector& q) {
    for (const Ranked& r : perArm[own]) {
      DualJointVector both;
      std::copy(r.goal.q.begin(), r.goal.q.end(), both.begin() + 6 * own);
      std::copy(q.begin(), q.end(), both.begin() + 6 * theirs);
      if (DualConfigurationValid(both, request.around)) {
        GoalConfiguration c;
        c.q = q;
        candidates.push_back(c);
        return;
      }
    }
  };
  consider(otherStart);
  for (double radius = 0.1; radius < 7.0 && candidates.size() < kMostDualGoalsPerArm; radius *= 2.0) {
    if (request.poll && !request.poll()) return stopped();
    for (int k = 0; k < 48; ++k) {
      JointVector q;
      for (int j = 0; j < 6; ++j) {
        double lo = otherStart[j] - radius, hi = otherStart[j] + radius;
        if (!otherLimits.turnsFreely) {
          lo = std::max(lo, otherLimits.min[j]);
          hi = std::min(hi, otherLimits.max[j]);
        }
        q[j] = lo + unit() * std::max(0.0, hi - lo);
      }
      consider(q);
    }
  }
  perArm[theirs] = UsableGoals(otherArm, candidates, limits, nullptr, interrupted);
  if (interrupted) return stopped();
  if (perArm[theirs].empty()) return out;
  out.dual = true;
  DualMotionRequest both;
  std::copy(request.start.begin(), request.start.end(), both.start.begin() + 6 * own);
  std::copy(otherStart.begin(), otherStart.end(), both.start.begin() + 6 * theirs);
  both.around = request.around;
  both.seed = request.seed;
  both.maxSamples = request.maxSamples;
  both.marginMm = request.marginMm;
  both.startSlack = request.startSlack;
  both.poll = request.poll;
  PlanToPairs(both, perArm, limits, out.both);
  // A start the motion of both arms cannot leave says nothing about the goal: the single arm's
  // reason stands.
  const MotionFailure f2 = out.both.plan.status.failure;
  if (f2 == MotionFailure::kStartOutsideLimits || f2 == MotionFailure::kStartCollides) out.dual = false;
  return out;
}
