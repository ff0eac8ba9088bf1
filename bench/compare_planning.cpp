// The left arm's planning problem as the left Move poses it, solved by
// CSingleConfRRT and by OMPL's RRT and RRTConnect: the same joint space
// (degrees, the planner's joint limits), the same fixed start, goals from
// LeftGoalToJoints wrapped as Plan wraps them, and the same collision test
// (the planner's own IsCollisionFree over its 88 obstacle points).
//   kelvara-compare-planning [SEEDS]   seeds 1..SEEDS per goal (default 50)
#include "InverseKinematics.h"
#include "LeftMovePlan.h"
#include "Random.h"
#include "SingleConfRRT.h"
#include "compare_common.h"

#include <ompl/base/MotionValidator.h>
#include <ompl/base/PlannerData.h>
#include <ompl/base/PlannerTerminationCondition.h>
#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/StateValidityChecker.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/planners/rrt/RRT.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {

// Hand goals (mm, robot frame) that the planner solves from the home
// configuration, from the open space above the table to goals near the
// obstacle row.
struct HandGoal {
  int x, y, z;
};
constexpr HandGoal kGoals[] = {
    {450, 150, 1100}, {350, 200, 1150}, {500, 0, 1000}, {600, 100, 950},
    {550, 250, 850},  {650, 100, 780},  {600, 200, 780},
};

// The same budget for every planner: as many collision tests as
// CSingleConfRRT may make before it gives up (8002 extensions of 20
// attempts), and a CPU-time cap per plan that keeps the run short.
constexpr std::size_t kMaxChecks = static_cast<std::size_t>(CSingleConfRRT::kGiveUpCalls) *
                                   CSingleConfRRT::kAttemptsPerExtend;
constexpr double kMaxSeconds = 5.0;

// The planner's own node test, on a planner that holds the obstacle set.
class ArmValidity : public ob::StateValidityChecker {
 public:
  ArmValidity(const ob::SpaceInformationPtr& si, CSingleConfRRT& arm, std::size_t& checks)
      : ob::StateValidityChecker(si), m_arm(arm), m_checks(checks) {}
  bool isValid(const ob::State* state) const override {
    ++m_checks;
    const auto* v = state->as<ob::RealVectorStateSpace::StateType>();
    CRRTNode node;
    for (int j = 0; j < 6; ++j) node.pos.m_theta[j] = v->values[j];
    return m_arm.IsCollisionFree(node);
  }

 private:
  CSingleConfRRT& m_arm;
  std::size_t& m_checks;
};

// Tests only the end state of a motion, as CSingleConfRRT tests only its
// new node and never the step to it.
class EndStateValidator : public ob::MotionValidator {
 public:
  using ob::MotionValidator::MotionValidator;
  bool checkMotion(const ob::State*, const ob::State* s2) const override {
    const bool ok = si_->isValid(s2);
    ok ? ++valid_ : ++invalid_;
    return ok;
  }
  bool checkMotion(const ob::State* s1, const ob::State* s2,
                   std::pair<ob::State*, double>& lastValid) const override {
    if (checkMotion(s1, s2)) return true;
    if (lastValid.first != nullptr) si_->copyState(lastValid.first, s1);
    lastValid.second = 0.0;
    return false;
  }
};

struct Runs {
  std::vector<double> ms;      // time per solved plan
  std::vector<double> nodes;   // tree size of solved plans
  std::vector<double> checks;  // collision tests of solved plans
  std::vector<double> failMs;  // time until a search gave up
  int attempts = 0;
  void Add(bool solved, double seconds, double treeNodes, double tests) {
    ++attempts;
    if (!solved) {
      failMs.push_back(seconds * 1e3);
      return;
    }
    ms.push_back(seconds * 1e3);
    nodes.push_back(treeNodes);
    checks.push_back(tests);
  }
  void AddUnsolvable() { ++attempts; }
  void Append(const Runs& other) {
    ms.insert(ms.end(), other.ms.begin(), other.ms.end());
    nodes.insert(nodes.end(), other.nodes.begin(), other.nodes.end());
    checks.insert(checks.end(), other.checks.begin(), other.checks.end());
    failMs.insert(failMs.end(), other.failMs.begin(), other.failMs.end());
    attempts += other.attempts;
  }
};

void PrintRuns(const char* goal, const char* planner, const Runs& r) {
  std::printf("plan: %-15s %-16s solved %3zu/%-3d %5.1f%%  median %8.3f ms  p90 %8.3f ms  nodes %6.0f  tests %7.0f\n",
              goal, planner, r.ms.size(), r.attempts, 100.0 * r.ms.size() / r.attempts, compare::Median(r.ms),
              compare::Quantile(r.ms, 0.9), compare::Median(r.nodes), compare::Median(r.checks));
  if (!r.failMs.empty())
    std::printf("plan: %-15s %-16s gave up %zu times after a median %.1f ms\n", goal, planner, r.failMs.size(),
                compare::Median(r.failMs));
}

// One OMPL planner on one problem; solve() again for every seed.
class OmplRunner {
 public:
  OmplRunner(const ob::SpaceInformationPtr& si, const ob::ProblemDefinitionPtr& pdef, ob::PlannerPtr planner,
             std::size_t& checks)
      : m_si(si), m_pdef(pdef), m_planner(std::move(planner)), m_checks(checks) {
    m_planner->setProblemDefinition(m_pdef);
    m_planner->setup();
  }

  void Solve(Runs& runs) {
    m_planner->clear();
    m_pdef->clearSolutionPaths();
    m_checks = 0;
    const double t0 = compare::ThreadSeconds();
    const auto wallDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(4 * kMaxSeconds);
    unsigned polls = 0;
    bool outOfTime = false;
    // The clocks are read now and then: reading one costs about as much as a
    // collision test. The wall clock ends waits that use no CPU time.
    const ob::PlannerTerminationCondition ptc([&] {
      if (m_checks >= kMaxChecks) return true;
      if (++polls % 256 == 0)
        outOfTime = compare::ThreadSeconds() - t0 > kMaxSeconds || std::chrono::steady_clock::now() > wallDeadline;
      return outOfTime;
    });
    const ob::PlannerStatus status = m_planner->solve(ptc);
    const double seconds = compare::ThreadSeconds() - t0;
    ob::PlannerData data(m_si);
    m_planner->getPlannerData(data);
    runs.Add(status == ob::PlannerStatus::EXACT_SOLUTION, seconds, data.numVertices(),
             static_cast<double>(m_checks));
  }

 private:
  ob::SpaceInformationPtr m_si;
  ob::ProblemDefinitionPtr m_pdef;
  ob::PlannerPtr m_planner;
  std::size_t& m_checks;
};

}  // namespace

int main(int argc, char** argv) {
  int seeds = 0;
  if (!compare::SeedsArgument(argc, argv, "kelvara-compare-planning", 50, 100000, seeds)) return 64;
  ompl::msg::setLogLevel(ompl::msg::LOG_ERROR);
  ompl::RNG::setSeed(1);

  // The collision test the OMPL planners share: the planner's own, on the
  // obstacle set Plan builds.
  CSingleConfRRT arm;
  arm.BuildObstacles();
  arm.m_left_arm = 1;
  std::size_t checks = 0;

  Runs allOurs, allRrt, allConnect;
  for (const HandGoal& g : kGoals) {
    char goalName[32];
    std::snprintf(goalName, sizeof goalName, "%d %d %d", g.x, g.y, g.z);

    // The start and goal in degrees, wrapped into the limits by Plan itself.
    float handGoal[6] = {static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.z), 0, 0, 0};
    float q[6];
    if (!LeftGoalToJoints(q, handGoal)) {
      std::printf("plan: %s has no joint solution; skipped\n", goalName);
      continue;
    }
    const double pi = std::acos(-1.0);
    double start[6], goal[6];
    for (int j = 0; j < 6; ++j) {
      start[j] = kLeftMoveStart[j];
      goal[j] = static_cast<double>(q[j]) * 180.0 / pi;
    }
    // Plan wraps start and goal in place and sets the joint limits.
    double limitMin[6], limitMax[6];
    bool inLimits = false;
    {
      compare::QuietStdout quiet;
      CSingleConfRRT probe;
      probe.Plan(start, goal, kLeftMoveGoalBias);
      inLimits = !probe.m_tree.empty();
      for (int j = 0; j < 6; ++j) {
        limitMin[j] = probe.m_theta_min[j];
        limitMax[j] = probe.m_theta_max[j];
      }
    }
    if (!inLimits) {
      std::printf("plan: %s lies outside the joint limits; skipped\n", goalName);
      continue;
    }

    auto space = std::make_shared<ob::RealVectorStateSpace>(6);
    ob::RealVectorBounds bounds(6);
    for (int j = 0; j < 6; ++j) {
      bounds.setLow(j, limitMin[j]);
      bounds.setHigh(j, limitMax[j]);
    }
    space->setBounds(bounds);
    auto si = std::make_shared<ob::SpaceInformation>(space);
    si->setStateValidityChecker(std::make_shared<ArmValidity>(si, arm, checks));
    si->setMotionValidator(std::make_shared<EndStateValidator>(si));
    si->setup();

    ob::ScopedState<ob::RealVectorStateSpace> startState(space), goalState(space);
    for (int j = 0; j < 6; ++j) {
      startState[j] = start[j];
      goalState[j] = goal[j];
    }
    if (!si->isValid(startState.get())) std::printf("plan: %s: the start collides\n", goalName);
    const bool goalFree = si->isValid(goalState.get());
    auto pdef = std::make_shared<ob::ProblemDefinition>(si);
    pdef->setStartAndGoalStates(startState, goalState, CSingleConfRRT::kGoalTolerance);

    auto rrt = std::make_shared<og::RRT>(si);
    rrt->setRange(CSingleConfRRT::kStepLength);
    rrt->setGoalBias(kLeftMoveGoalBias);
    auto connect = std::make_shared<og::RRTConnect>(si);
    connect->setRange(CSingleConfRRT::kStepLength);
    OmplRunner rrtRunner(si, pdef, rrt, checks);
    OmplRunner connectRunner(si, pdef, connect, checks);

    Runs ours, viaRrt, viaConnect;
    {
      compare::QuietStdout quiet;
      for (int seed = 1; seed <= seeds; ++seed) {
        // The three take turns in a rotating order, so that none always
        // follows the same one.
        for (int k = 0; k < 3; ++k) {
          switch ((seed + k) % 3) {
            case 0: {
              const double t0 = compare::ThreadSeconds();
              CSingleConfRRT planner;
              InitRandom(static_cast<std::uint32_t>(seed));
              const bool solved = PlanLeftMove(planner, g.x, g.y, g.z) == LeftMovePlanResult::kPlanned;
              const double t1 = compare::ThreadSeconds();
              // Every rejected attempt counts exactly one hit.
              double tests = static_cast<double>(planner.m_tree.size()) - 1;
              for (int hits : planner.m_collision.m_hitCount) tests += hits;
              ours.Add(solved, t1 - t0, static_cast<double>(planner.m_tree.size()), tests);
              break;
            }
            case 1:
              rrtRunner.Solve(viaRrt);
              break;
            default:
              // RRTConnect roots its second tree in the goal and waits for
              // a valid one: a colliding goal configuration is a failure.
              if (goalFree)
                connectRunner.Solve(viaConnect);
              else
                viaConnect.AddUnsolvable();
              break;
          }
        }
      }
    }
    if (!goalFree) std::printf("plan: %s: the goal configuration itself collides\n", goalName);
    PrintRuns(goalName, "CSingleConfRRT", ours);
    PrintRuns(goalName, "OMPL RRT", viaRrt);
    PrintRuns(goalName, "OMPL RRTConnect", viaConnect);
    allOurs.Append(ours);
    allRrt.Append(viaRrt);
    allConnect.Append(viaConnect);
  }

  if (allOurs.ms.empty() || allRrt.ms.empty() || allConnect.ms.empty()) {
    std::printf("plan: a planner solved none of the problems\n");
    return 1;
  }
  PrintRuns("all goals", "CSingleConfRRT", allOurs);
  PrintRuns("all goals", "OMPL RRT", allRrt);
  PrintRuns("all goals", "OMPL RRTConnect", allConnect);
  const double ours = compare::Median(allOurs.ms);
  const double rrt = compare::Median(allRrt.ms);
  const double connect = compare::Median(allConnect.ms);
  compare::PrintRow("plan_vs_ompl_rrt", ours, rrt, "ms/plan", compare::Met(ours / rrt <= 0.5),
                    "<=0.5 (median time per solved plan)");
  compare::PrintRow("plan_vs_ompl_rrtconnect", ours, connect, "ms/plan", "-", "median time per solved plan");
  return 0;
}
