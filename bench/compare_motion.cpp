// Safe motions against OMPL. The same problems for both: the left arm from its Start target to
// the exact configuration of a hand goal, the right arm held at its Start target, the built-in
// points or the README scene; the same validity test (ArmConfigurationValid) and, as OMPL's
// motion validator, the same sound motion check (ArmsMotionClear on the straight segment).
// Then the pass-file checker: proved against only sampled.
//   kelvara-compare-motion [SEEDS]   seeds 1..SEEDS per goal (default 10)
#include "ArmValidity.h"
#include "MotionPlanner.h"
#include "ObstacleFile.h"
#include "PassCheck.h"
#include "SingleConfRRT.h"
#include "compare_common.h"

#include <ompl/base/MotionValidator.h>
#include <ompl/base/PlannerTerminationCondition.h>
#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/StateValidityChecker.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {

// Hand goals (mm) that the left arm reaches in both scenes, spread over its workspace.
struct HandGoal {
  double x, y, z;
};
constexpr HandGoal kGoals[] = {
    {350, 200, 1100}, {400, 150, 1250}, {450, 100, 1150}, {450, 200, 1250}, {500, 50, 1200},
    {500, 150, 1300}, {550, 50, 1250},  {550, 300, 1250}, {600, 150, 1250}, {650, -100, 750},
    {650, 50, 1300},  {700, -150, 700}, {700, -100, 950}, {700, 0, 1250},   {700, 250, 1300},
    {750, -150, 750}, {750, -100, 1050}, {750, 50, 1200}, {750, 200, 1250}, {750, 350, 1300},
};
constexpr double kMaxSeconds = 10.0;

struct Problem {
  const char* scene;
  ArmSurroundings around;
  JointVector start, goal, other;
};

class Validity : public ob::StateValidityChecker {
 public:
  Validity(const ob::SpaceInformationPtr& si, const Problem& p) : ob::StateValidityChecker(si), m_p(p) {}
  bool isValid(const ob::State* state) const override {
    const double* q = state->as<ob::RealVectorStateSpace::StateType>()->values;
    return ArmConfigurationValid(true, q, m_p.other.data(), m_p.around);
  }

 private:
  const Problem& m_p;
};

class SoundMotion : public ob::MotionValidator {
 public:
  SoundMotion(const ob::SpaceInformationPtr& si, const Problem& p) : ob::MotionValidator(si), m_p(p) {}
  bool checkMotion(const ob::State* s1, const ob::State* s2) const override {
    const double* a = s1->as<ob::RealVectorStateSpace::StateType>()->values;
    const double* b = s2->as<ob::RealVectorStateSpace::StateType>()->values;
    const bool ok = si_->isValid(s2) &&
                    ArmsMotionClear(ArmsMotion::Straight(true, a, b, m_p.other.data()), m_p.around);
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
  const Problem& m_p;
};

struct Tally {
  std::vector<double> ms, length;
  int solved = 0, attempts = 0;
};

void Print(const char* scene, const char* who, const Tally& t) {
  std::printf("motion: %-8s %-16s solved %3d/%-3d median %8.3f ms  p90 %8.3f ms  length %6.3f rad\n", scene, who,
              t.solved, t.attempts, compare::Median(t.ms), compare::Quantile(t.ms, 0.9), compare::Median(t.length));
}

std::string CheckText(const std::vector<JointVector>& left, const JointVector& right) {
  std::string text;
  char line[320];
  for (const JointVector& l : left) {
    std::snprintf(line, sizeof line, "Left:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,Right:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", l[0],
                  l[1], l[2], l[3], l[4], l[5], right[0], right[1], right[2], right[3], right[4], right[5]);
    text += line;
  }
  return text;
}

double CheckSeconds(const std::string& text, bool sound, int repeats) {
  PassCheckOptions options;
  options.sound = sound;
  const double t0 = compare::ThreadSeconds();
  for (int r = 0; r < repeats; ++r) {
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    compare::Keep(CheckPassStream(f, options, [](const PassCheckFinding&) {}).problems);
    std::fclose(f);
  }
  return (compare::ThreadSeconds() - t0) / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 10;
  if (argc > 1) {
    char* end = nullptr;
    const long n = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || n < 1 || n > 10000) {
      std::fprintf(stderr, "usage: kelvara-compare-motion [SEEDS]\n");
      return 64;
    }
    seeds = static_cast<int>(n);
  }
  ompl::msg::setLogLevel(ompl::msg::LOG_ERROR);
  ompl::RNG::setSeed(1);

  CObstaclePoints scene;
  std::string error;
  if (!LoadObstacleFile(KELVARA_SCENE_FILE, scene, error)) {
    std::printf("motion: %s\n", error.c_str());
    return 1;
  }
  Tally allOurs, allOmpl;
  for (int s = 0; s < 2; ++s) {
    Tally ours, ompl;
    for (const HandGoal& g : kGoals) {
      Problem p;
      p.scene = s == 0 ? "built-in" : "scene";
      p.around.obstacles = s == 0 ? nullptr : &scene;
      p.start = StartTarget(true);
      p.other = StartTarget(false);
      MotionRequest request;
      request.start = p.start;
      request.other = p.other.data();
      request.around = p.around;
      // The goal configuration as the planner takes it: the goal conversion, wrapped.
      request.seed = 1;
      const MotionResult probe = PlanMotionTo(request, g.x, g.y, g.z);
      if (probe.path.empty()) {
        std::printf("motion: %s %g %g %g: %s; skipped\n", p.scene, g.x, g.y, g.z,
                    MotionFailureText(probe, true).c_str());
        continue;
      }
      p.goal = probe.path.back();

      auto space = std::make_shared<ob::RealVectorStateSpace>(6);
      ob::RealVectorBounds bounds(6);
      const ArmLimits& limits = MotionLimits(true);
      for (int j = 0; j < 6; ++j) {
        bounds.setLow(j, limits.min[j]);
        bounds.setHigh(j, limits.max[j]);
      }
      space->setBounds(bounds);
      auto si = std::make_shared<ob::SpaceInformation>(space);
      si->setStateValidityChecker(std::make_shared<Validity>(si, p));
      si->setMotionValidator(std::make_shared<SoundMotion>(si, p));
      si->setup();
      ob::ScopedState<ob::RealVectorStateSpace> start(space), goal(space);
      for (int j = 0; j < 6; ++j) {
        start[j] = p.start[j];
        goal[j] = p.goal[j];
      }
      auto pdef = std::make_shared<ob::ProblemDefinition>(si);
      pdef->setStartAndGoalStates(start, goal, 1e-9);
      auto connect = std::make_shared<og::RRTConnect>(si);
      connect->setProblemDefinition(pdef);
      connect->setup();

      for (int seed = 1; seed <= seeds; ++seed) {
        // Turns taken in alternating order, so that neither always runs second.
        for (int k = 0; k < 2; ++k) {
          if ((seed + k) % 2 == 0) {
            request.seed = static_cast<std::uint32_t>(seed);
            const double t0 = compare::ThreadSeconds();
            const MotionResult r = PlanMotionTo(request, g.x, g.y, g.z);
            const double t1 = compare::ThreadSeconds();
            ++ours.attempts;
            if (r.Planned()) {
              ++ours.solved;
              ours.ms.push_back((t1 - t0) * 1e3);
              ours.length.push_back(JointPathLength(r.path));
            }
          } else {
            connect->clear();
            pdef->clearSolutionPaths();
            const double t0 = compare::ThreadSeconds();
            const ob::PlannerStatus status =
                connect->solve(ob::timedPlannerTerminationCondition(kMaxSeconds));
            const double t1 = compare::ThreadSeconds();
            ++ompl.attempts;
            if (status == ob::PlannerStatus::EXACT_SOLUTION) {
              ++ompl.solved;
              ompl.ms.push_back((t1 - t0) * 1e3);
              ompl.length.push_back(pdef->getSolutionPath()->as<og::PathGeometric>()->length());
            }
          }
        }
      }
    }
    Print(s == 0 ? "built-in" : "scene", "motion", ours);
    Print(s == 0 ? "built-in" : "scene", "OMPL RRTConnect", ompl);
    for (const Tally* from : {&ours}) {
      allOurs.ms.insert(allOurs.ms.end(), from->ms.begin(), from->ms.end());
      allOurs.solved += from->solved;
      allOurs.attempts += from->attempts;
    }
    allOmpl.ms.insert(allOmpl.ms.end(), ompl.ms.begin(), ompl.ms.end());
    allOmpl.solved += ompl.solved;
    allOmpl.attempts += ompl.attempts;
  }
  std::printf("motion: solved by motion %d/%d, by OMPL RRTConnect %d/%d\n", allOurs.solved, allOurs.attempts,
              allOmpl.solved, allOmpl.attempts);
  const double ours = compare::Median(allOurs.ms), ompl = compare::Median(allOmpl.ms);
  compare::PrintRow("motion_plan_vs_ompl_rrtconnect", ours, ompl, "ms/plan",
                    compare::Met(ours / ompl <= 1.0 && allOurs.solved >= allOmpl.solved),
                    "<=1.0 (median time per plan; solved no fewer)");

  // The pass-file checker on 1,000 lines of a random walk of both arms: every motion proved
  // clear, against sampled at 1 degree only.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> step(-0.25, 0.25);
  std::vector<JointVector> left;
  JointVector l = StartTarget(true), r = StartTarget(false);
  for (int i = 0; i < 1000; ++i) {
    for (int j = 0; j < 6; ++j) l[j] = std::clamp(l[j] + step(gen), MotionLimits(true).min[j], MotionLimits(true).max[j]);
    left.push_back(l);
  }
  const std::string text = CheckText(left, r);
  const double sound = CheckSeconds(text, true, 5), sampled = CheckSeconds(text, false, 5);
  std::printf("motion: check of 1000 lines: proved %.1f ms, sampled at 1 degree %.1f ms\n", sound * 1e3,
              sampled * 1e3);
  compare::PrintRow("check_sound_vs_sampled", sound * 1e3, sampled * 1e3, "ms/check", compare::Met(sound / sampled <= 2.0),
                    "<=2.0 (1,000-line check)");
  return 0;
}
