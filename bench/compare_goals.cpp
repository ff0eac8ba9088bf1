// Goals as users give them, and motions of both arms at once.
//
// motion_reach_rate: hand goals (the Moves' orientation) for both arms, each from its Start
// target with the other arm held at its own, on the README scene and on a shelf. A goal counts
// when some branch of its inverse kinematics is usable (wrapped into the limits and clear, the
// other arm in place: tested here branch by branch); of those, the share that PlanGoalMotion
// plans, beside the share that the one-configuration pipeline (PlanTimedMotion) plans.
//
// dual_plan_vs_ompl_rrtconnect: both arms from their Start targets to a pair of goal
// configurations, with the built-in points and on the README scene, some pairs crossing each
// other's side: PlanDualMotion against OMPL's RRTConnect in the same 12-D search window, with
// the same validity test (DualConfigurationValid) and the same sound motion check
// (DualEdgeClear) in the surroundings PlanDualMotion proved its path in.
//
// motion_exec_vs_lower_bound: the duration of PlanGoalMotion's timed trajectories over the least
// time any motion needs between the same start and goal configurations.
//   kelvara-compare-goals [SEEDS]   seeds 1..SEEDS per problem of both arms (default 20)
#include "ArmValidity.h"
#include "GoalMotion.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "ObstacleFile.h"
#include "compare_common.h"
#include "compare_scene_goals.h"
#include "compare_shelf.h"

#include <ompl/base/MotionValidator.h>
#include <ompl/base/PlannerTerminationCondition.h>
#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/StateValidityChecker.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {

const double kPi = std::acos(-1.0);
constexpr double kMaxSeconds = 5.0;  // OMPL's budget per plan

ArmGoal HandGoalOf(double x, double y, double z) {
  ArmGoal goal;
  goal.kind = ArmGoal::Kind::kHand;
  goal.position[0] = x;
  goal.position[1] = y;
  goal.position[2] = z;
  return goal;
}

// A configuration as the searches take it: wrapped into the arm's limits and, for joints that
// turn freely, the shorter way from `from`. False when outside the limits.
bool WrappedFrom(bool leftArm, const JointVector& from, JointVector& q) {
  if (!WrapIntoMotionLimits(leftArm, q.data())) return false;
  if (MotionLimits(leftArm).turnsFreely)
    for (int j = 0; j < 6; ++j) q[j] = from[j] + std::remainder(q[j] - from[j], 2.0 * kPi);
  return true;
}

// The goal's configurations within the limits and clear (the other arm at `other`, or left out
// with nullptr), nearest first by the least duration from `start`.
std::vector<std::pair<double, JointVector>> UsableConfigurations(bool leftArm, const ArmGoal& goal,
                                                                 const JointVector& start, const double* other,
                                                                 const ArmSurroundings& around,
                                                                 const TimingLimits& limits) {
  std::vector<std::pair<double, JointVector>> usable;
  for (const GoalConfiguration& c : GoalConfigurations(leftArm, goal)) {
    JointVector q = c.q;
    if (!WrappedFrom(leftArm, start, q) || !ArmConfigurationValid(leftArm, q.data(), other, around)) continue;
    usable.push_back({LeastDuration<6>(start, q, limits), q});
  }
  std::stable_sort(usable.begin(), usable.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return usable;
}

// ---------------------------------------------------------------------------------------------
// Reach and execution: one arm to a hand goal.

struct ReachGoal {
  const char* scene;
  const CObstaclePoints* points;
  bool leftArm;
  double x, y, z;
};

// The README scene's goals (the right arm's mirrored to its side), and on the shelf its lower-bay
// goals and a grid in front of and inside its two bays, for both arms.
std::vector<ReachGoal> ReachGoals(const CObstaclePoints& scene, const CObstaclePoints& shelf) {
  std::vector<ReachGoal> goals;
  for (int arm = 0; arm < 2; ++arm) {
    const bool left = arm == 0;
    for (const compare::HandGoal& g : compare::kSceneGoals) goals.push_back({"scene", &scene, left, g.x, left ? g.y : -g.y, g.z});
    for (const compare::ShelfGoal& g : compare::kShelfGoals) goals.push_back({"shelf", &shelf, left, g.x, g.y, g.z});
    for (double x : {400.0, 500.0, 600.0, 700.0})
      for (double y : {0.0, 100.0, 200.0, 300.0, 400.0})
        for (double z : {1010.0, 1050.0, 1230.0, 1270.0}) goals.push_back({"shelf", &shelf, left, x, y, z});
  }
  return goals;
}

struct ReachTally {
  int goals = 0, usable = 0, planned = 0, plannedOneBranch = 0;
  int usableDisagrees = 0;  // goals where PlanGoalMotion's own count of usable branches says otherwise
  int endMisses = 0;        // trajectories that do not end at the configuration reported reached
  std::vector<double> ms, msOneBranch;
  std::vector<double> execOverLeast;
  std::vector<double> execDirect, execWithNodes;  // the same, of shortened paths without and with a node between
  std::vector<double> execScene, execShelf;       // the same, per scene
  int directBlocked = 0;  // paths with a node between whose direct segment to the same configuration is not clear
};

void Reach(const std::vector<ReachGoal>& goals, ReachTally& tally) {
  const TimingLimits limits;
  for (const ReachGoal& g : goals) {
    ++tally.goals;
    const bool left = g.leftArm;
    ArmSurroundings around = RobotSurroundings();
    around.obstacles = g.points;
    JointVector start = StartTarget(left);
    WrapIntoMotionLimits(left, start.data());
    const JointVector other = StartTarget(!left);
    const ArmGoal goal = HandGoalOf(g.x, g.y, g.z);
    // Brute force: is any branch usable?
    bool usable = false;
    for (const GoalConfiguration& c : GoalConfigurations(left, goal)) {
      JointVector q = c.q;
      if (WrapIntoMotionLimits(left, q.data()) && ArmConfigurationValid(left, q.data(), other.data(), around)) {
        usable = true;
        break;
      }
    }
    MotionRequest request;
    request.leftArm = left;
    request.start = start;
    request.other = other.data();
    request.around = around;
    request.seed = 1;
    if (!usable) continue;
    ++tally.usable;

    const double t0 = compare::ThreadSeconds();
    const GoalMotion m = PlanGoalMotion(request, goal, limits);
    const double t1 = compare::ThreadSeconds();
    const TimedMotion one = PlanTimedMotion(request, g.x, g.y, g.z, limits);
    const double t2 = compare::ThreadSeconds();
    if (m.usable == 0) ++tally.usableDisagrees;
    if (one.plan.Planned()) {
      ++tally.plannedOneBranch;
      tally.msOneBranch.push_back((t2 - t1) * 1e3);
    }
    if (!m.plan.Planned()) {
      std::printf("goals: %s %s arm %g %g %g: %zu of %zu branches usable, not planned: %s\n", g.scene,
                  left ? "left" : "right", g.x, g.y, g.z, m.usable, m.configurations,
                  MotionFailureText(m.plan, left).c_str());
      continue;
    }
    ++tally.planned;
    tally.ms.push_back((t1 - t0) * 1e3);
    JointVector reached = m.reached.q;
    WrappedFrom(left, start, reached);
    const JointVector& end = m.trajectory.Nodes().back();
    double endOff = 0.0;
    for (int j = 0; j < 6; ++j) endOff = std::max(endOff, std::fabs(end[j] - reached[j]));
    if (endOff > 1e-9) ++tally.endMisses;
    const double ratio = m.trajectory.Duration() / LeastDuration<6>(start, reached, limits);
    tally.execOverLeast.push_back(ratio);
    (m.shortened.size() > 2 ? tally.execWithNodes : tally.execDirect).push_back(ratio);
    (std::strcmp(g.scene, "shelf") == 0 ? tally.execShelf : tally.execScene).push_back(ratio);
    if (m.shortened.size() > 2) {
      // Whether the least duration was within reach at all: the direct segment, proved as the
      // motion's own edges were.
      MotionRequest proved = request;
      proved.around = m.plan.proved;
      if (!MotionEdgeClear(proved, start, reached)) ++tally.directBlocked;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Both arms: PlanDualMotion against OMPL's RRTConnect.

struct DualGoal {
  double left[3], right[3];
};
// Pairs of hand goals; those with the left hand right of the right hand make the arms pass each
// other.
constexpr DualGoal kDualGoals[] = {
    {{500, 150, 1100}, {500, -150, 1100}}, {{450, 200, 1250}, {450, -200, 1250}},
    {{600, 50, 1000}, {600, -250, 1000}},  {{700, 0, 1250}, {700, -250, 950}},
    {{550, 100, 950}, {550, -100, 1200}},  {{650, -100, 900}, {650, 100, 900}},
    {{600, -150, 1100}, {600, 150, 1100}}, {{700, -50, 1200}, {700, 50, 1000}},
    {{550, -50, 1150}, {550, 50, 1000}},   {{650, -50, 800}, {650, 50, 1250}},
    {{700, -100, 1000}, {700, 100, 1200}}, {{600, 0, 900}, {600, 0, 1200}},
};

struct DualProblem {
  DualJointVector start{}, goal{};
  ArmSurroundings around;  // as PlanDualMotion proves its path: with its margin
  double low[12], high[12];
};

class DualValidity : public ob::StateValidityChecker {
 public:
  DualValidity(const ob::SpaceInformationPtr& si, const ArmSurroundings& around)
      : ob::StateValidityChecker(si), m_around(around) {}
  bool isValid(const ob::State* state) const override {
    const double* v = state->as<ob::RealVectorStateSpace::StateType>()->values;
    DualJointVector q;
    std::copy(v, v + 12, q.begin());
    return DualConfigurationValid(q, m_around);
  }

 private:
  const ArmSurroundings& m_around;
};

class DualMotion : public ob::MotionValidator {
 public:
  DualMotion(const ob::SpaceInformationPtr& si, const ArmSurroundings& around)
      : ob::MotionValidator(si), m_around(around) {}
  bool checkMotion(const ob::State* s1, const ob::State* s2) const override {
    const double* a = s1->as<ob::RealVectorStateSpace::StateType>()->values;
    const double* b = s2->as<ob::RealVectorStateSpace::StateType>()->values;
    DualJointVector qa, qb;
    std::copy(a, a + 12, qa.begin());
    std::copy(b, b + 12, qb.begin());
    const bool ok = si_->isValid(s2) && DualEdgeClear(qa, qb, m_around);
    ok ? ++valid_ : ++invalid_;
    return ok;
  }
  bool checkMotion(const ob::State* s1, const ob::State* s2, std::pair<ob::State*, double>& last) const override {
    if (checkMotion(s1, s2)) return true;
    if (last.first != nullptr) si_->copyState(last.first, s1);
    last.second = 0.0;
    return false;
  }

 private:
  const ArmSurroundings& m_around;
};

// The pair of goal configurations: each arm's usable branches (against the scene and the robot's
// fixed parts), the pairs nearest first (by the slower arm), the first that keeps the arms apart.
bool GoalPair(const DualGoal& g, const DualJointVector& start, const ArmSurroundings& around, DualJointVector& goal,
              std::size_t usable[2]) {
  const TimingLimits limits;
  std::vector<std::pair<double, JointVector>> perArm[2];
  for (int arm = 0; arm < 2; ++arm) {
    JointVector from;
    std::copy(start.begin() + 6 * arm, start.begin() + 6 * arm + 6, from.begin());
    const double* p = arm == 0 ? g.left : g.right;
    perArm[arm] = UsableConfigurations(arm == 0, HandGoalOf(p[0], p[1], p[2]), from, nullptr, around, limits);
    usable[arm] = perArm[arm].size();
  }
  double best = HUGE_VAL;
  for (const auto& [leastLeft, l] : perArm[0])
    for (const auto& [leastRight, r] : perArm[1]) {
      const double least = std::max(leastLeft, leastRight);
      if (least >= best) continue;
      DualJointVector q;
      std::copy(l.begin(), l.end(), q.begin());
      std::copy(r.begin(), r.end(), q.begin() + 6);
      if (!DualConfigurationValid(q, around)) continue;
      best = least;
      goal = q;
    }
  return best < HUGE_VAL;
}

// PlanDualMotion's search window: the left arm's limits; the right arm's joints, which turn freely,
// within a turn around the start and the goal (taken the shorter way).
void SearchWindow(DualProblem& p) {
  for (int arm = 0; arm < 2; ++arm) {
    const ArmLimits& limits = MotionLimits(arm == 0);
    for (int j = 0; j < 6; ++j) {
      const int k = 6 * arm + j;
      if (!limits.turnsFreely) {
        p.low[k] = limits.min[j];
        p.high[k] = limits.max[j];
        continue;
      }
      const double lo = std::min(p.start[k], p.goal[k]), hi = std::max(p.start[k], p.goal[k]);
      const double centre = 0.5 * (lo + hi), half = std::max(kPi, 0.5 * (hi - lo));
      p.low[k] = centre - half;
      p.high[k] = centre + half;
    }
  }
}

struct DualTally {
  int problems = 0, attempts = 0, solvedOurs = 0, solvedOmpl = 0;
  std::vector<double> oursMs, omplMs;              // all solved plans
  std::vector<double> bothOursMs, bothOmplMs;      // the plans both solved (same problem, same seed)
};

void Dual(const char* sceneName, const CObstaclePoints* points, int seeds, DualTally& tally) {
  DualTally local;
  ArmSurroundings around = RobotSurroundings();
  around.obstacles = points;
  for (const DualGoal& g : kDualGoals) {
    DualProblem p;
    const JointVector left = StartTarget(true), right = StartTarget(false);
    std::copy(left.begin(), left.end(), p.start.begin());
    std::copy(right.begin(), right.end(), p.start.begin() + 6);
    std::size_t usable[2] = {};
    if (!GoalPair(g, p.start, around, p.goal, usable)) {
      std::printf("goals: %s both arms %g %g %g and %g %g %g: no pair of goal configurations keeps the arms apart "
                  "(usable branches: left %zu, right %zu); skipped\n",
                  sceneName, g.left[0], g.left[1], g.left[2], g.right[0], g.right[1], g.right[2], usable[0], usable[1]);
      continue;
    }
    ++local.problems;
    DualMotionRequest request;
    request.start = p.start;
    request.goals = {p.goal};
    request.around = around;
    request.seed = 1;
    // The surroundings PlanDualMotion proves in (its margin anchored at the start and the goal).
    p.around = PlanDualMotion(request).status.proved;
    SearchWindow(p);

    auto space = std::make_shared<ob::RealVectorStateSpace>(12);
    ob::RealVectorBounds bounds(12);
    for (int k = 0; k < 12; ++k) {
      bounds.setLow(k, p.low[k]);
      bounds.setHigh(k, p.high[k]);
    }
    space->setBounds(bounds);
    auto si = std::make_shared<ob::SpaceInformation>(space);
    si->setStateValidityChecker(std::make_shared<DualValidity>(si, p.around));
    si->setMotionValidator(std::make_shared<DualMotion>(si, p.around));
    si->setup();
    ob::ScopedState<ob::RealVectorStateSpace> start(space), goal(space);
    for (int k = 0; k < 12; ++k) {
      start[k] = p.start[k];
      goal[k] = p.goal[k];
    }
    auto pdef = std::make_shared<ob::ProblemDefinition>(si);
    pdef->setStartAndGoalStates(start, goal, 1e-9);
    auto connect = std::make_shared<og::RRTConnect>(si);
    connect->setProblemDefinition(pdef);
    connect->setup();

    int solvedOurs = 0, solvedOmpl = 0;
    std::vector<double> oursMs, omplMs;
    for (int seed = 1; seed <= seeds; ++seed) {
      double ours = -1, ompl = -1;
      // Turns taken in alternating order, so that neither always runs first.
      for (int k = 0; k < 2; ++k) {
        if ((seed + k) % 2 == 0) {
          request.seed = static_cast<std::uint32_t>(seed);
          const double t0 = compare::ThreadSeconds();
          const DualMotionResult r = PlanDualMotion(request);
          const double t1 = compare::ThreadSeconds();
          if (r.Planned()) ours = (t1 - t0) * 1e3;
        } else {
          connect->clear();
          pdef->clearSolutionPaths();
          const double t0 = compare::ThreadSeconds();
          const ob::PlannerStatus status = connect->solve(ob::timedPlannerTerminationCondition(kMaxSeconds));
          const double t1 = compare::ThreadSeconds();
          if (status == ob::PlannerStatus::EXACT_SOLUTION) ompl = (t1 - t0) * 1e3;
        }
      }
      ++local.attempts;
      if (ours >= 0) {
        ++solvedOurs;
        oursMs.push_back(ours);
      }
      if (ompl >= 0) {
        ++solvedOmpl;
        omplMs.push_back(ompl);
      }
      if (ours >= 0 && ompl >= 0) {
        local.bothOursMs.push_back(ours);
        local.bothOmplMs.push_back(ompl);
      }
    }
    std::printf("goals: %-8s both arms %4g %4g %4g and %4g %4g %4g: motion solved %2d/%d median %8.3f ms, "
                "OMPL RRTConnect solved %2d/%d median %8.3f ms\n",
                sceneName, g.left[0], g.left[1], g.left[2], g.right[0], g.right[1], g.right[2], solvedOurs, seeds,
                compare::Median(oursMs), solvedOmpl, seeds, compare::Median(omplMs));
    local.solvedOurs += solvedOurs;
    local.solvedOmpl += solvedOmpl;
    local.oursMs.insert(local.oursMs.end(), oursMs.begin(), oursMs.end());
    local.omplMs.insert(local.omplMs.end(), omplMs.begin(), omplMs.end());
  }
  std::printf("goals: %-8s both arms, %d problems: motion solved %d/%d median %.3f ms, OMPL RRTConnect solved %d/%d "
              "median %.3f ms\n",
              sceneName, local.problems, local.solvedOurs, local.attempts, compare::Median(local.oursMs),
              local.solvedOmpl, local.attempts, compare::Median(local.omplMs));
  tally.problems += local.problems;
  tally.attempts += local.attempts;
  tally.solvedOurs += local.solvedOurs;
  tally.solvedOmpl += local.solvedOmpl;
  for (auto [to, from] : {std::pair{&tally.oursMs, &local.oursMs}, std::pair{&tally.omplMs, &local.omplMs},
                          std::pair{&tally.bothOursMs, &local.bothOursMs},
                          std::pair{&tally.bothOmplMs, &local.bothOmplMs}})
    to->insert(to->end(), from->begin(), from->end());
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 0;
  if (!compare::SeedsArgument(argc, argv, "kelvara-compare-goals", 20, 10000, seeds)) return 64;
  ompl::msg::setLogLevel(ompl::msg::LOG_ERROR);
  ompl::RNG::setSeed(1);

  CObstaclePoints scene, shelf;
  std::string error;
  if (!LoadObstacleFile(KELVARA_SCENE_FILE, scene, error)) {
    std::printf("goals: %s\n", error.c_str());
    return 1;
  }
  compare::AppendShelf(shelf);

  // One arm to hand goals: reach, then execution.
  ReachTally reach;
  Reach(ReachGoals(scene, shelf), reach);
  const double rate = reach.usable > 0 ? static_cast<double>(reach.planned) / reach.usable : 0.0;
  const double oneBranchRate = reach.usable > 0 ? static_cast<double>(reach.plannedOneBranch) / reach.usable : 0.0;
  std::printf("goals: %d hand goals of both arms, %d with a usable branch; planned to every branch %d (%.1f%%, median "
              "%.3f ms), by the one-configuration pipeline %d (%.1f%%, median %.3f ms)\n",
              reach.goals, reach.usable, reach.planned, 100.0 * rate, compare::Median(reach.ms), reach.plannedOneBranch,
              100.0 * oneBranchRate, compare::Median(reach.msOneBranch));
  if (reach.usableDisagrees > 0 || reach.endMisses > 0)
    std::printf("goals: PlanGoalMotion found no usable branch on %d goals that have one; %d trajectories do not end "
                "at the configuration reported reached\n",
                reach.usableDisagrees, reach.endMisses);
  char goal[200];
  std::snprintf(goal, sizeof goal, ">=0.95 (planned / usable hand goals, both arms, README scene and shelf; one "
                "configuration per goal: %.3f)", oneBranchRate);
  compare::PrintRow("motion_reach_rate", rate, 1.0, "share", compare::Met(rate >= 0.95), goal);

  // Both arms at once.
  DualTally dual;
  Dual("built-in", nullptr, seeds, dual);
  Dual("scene", &scene, seeds, dual);
  std::printf("goals: both arms, %d problems x %d seeds: motion solved %d/%d, OMPL RRTConnect solved %d/%d; both "
              "solved %zu\n",
              dual.problems, seeds, dual.solvedOurs, dual.attempts, dual.solvedOmpl, dual.attempts,
              dual.bothOursMs.size());
  const double ours = compare::Median(dual.bothOursMs), ompl = compare::Median(dual.bothOmplMs);
  std::snprintf(goal, sizeof goal, "<=1.0 (median time per plan of both arms, the plans both solved; solved %d vs %d of %d)",
                dual.solvedOurs, dual.solvedOmpl, dual.attempts);
  compare::PrintRow("dual_plan_vs_ompl_rrtconnect", ours, ompl, "ms/plan", compare::Met(ours / ompl <= 1.0), goal);

  // Execution over the least duration, on the goals planned above.
  const double median = compare::Median(reach.execOverLeast), p90 = compare::Quantile(reach.execOverLeast, 0.9);
  const double worst = reach.execOverLeast.empty()
                           ? std::nan("")
                           : *std::max_element(reach.execOverLeast.begin(), reach.execOverLeast.end());
  std::printf("goals: executed over the least duration on %zu motions: median %.3f, p90 %.3f, worst %.3f; direct "
              "(%zu) median %.3f, with a node between (%zu, the direct segment blocked on %d) median %.3f; README "
              "scene (%zu) median %.3f, shelf (%zu) median %.3f\n",
              reach.execOverLeast.size(), median, p90, worst, reach.execDirect.size(),
              compare::Median(reach.execDirect), reach.execWithNodes.size(), reach.directBlocked,
              compare::Median(reach.execWithNodes), reach.execScene.size(), compare::Median(reach.execScene),
              reach.execShelf.size(), compare::Median(reach.execShelf));
  std::snprintf(goal, sizeof goal, "median<=1.1 and p90<=1.3 (timed duration over the least possible; p90 %.3f, worst %.3f)",
                p90, worst);
  compare::PrintRow("motion_exec_vs_lower_bound", median, 1.0, "ratio", compare::Met(median <= 1.1 && p90 <= 1.3), goal);
  return 0;
}
