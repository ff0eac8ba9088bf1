// Safe motions against OMPL. The same problems for both: the left arm from its Start target to
// the exact configuration of a hand goal, the right arm held at its Start target, the built-in
// points, the README scene or a shelf; the robot's own shapes on both sides: the same validity
// test (ArmConfigurationValid with RobotSurroundings) and, as OMPL's motion validator, the same
// sound motion check (ArmsMotionClear on the straight segment). Then our plan and shortening
// against OMPL as users run it (its default motion validator, which only samples), with the share
// of its paths that the sound check finds colliding between its samples. Then the pass-file
// checker: proved against only sampled.
//   kelvara-compare-motion [SEEDS]   seeds 1..SEEDS per goal (default 10)
#include "ArmValidity.h"
#include "KelvaraCore.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "ObstacleFile.h"
#include "PassCheck.h"
#include "SingleConfRRT.h"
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
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/PathSimplifier.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {

using compare::HandGoal;
constexpr const auto& kGoals = compare::kSceneGoals;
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
  std::vector<double> pipelineMs, shortLength;  // plan and shorten (simplify): time, length
  std::vector<double> stopRatio;                // timed duration over stopping at every node
  int solved = 0, attempts = 0;
  void Append(const Tally& o) {
    for (auto [to, from] : {std::pair{&ms, &o.ms}, std::pair{&length, &o.length}, std::pair{&pipelineMs, &o.pipelineMs},
                            std::pair{&shortLength, &o.shortLength}, std::pair{&stopRatio, &o.stopRatio}})
      to->insert(to->end(), from->begin(), from->end());
    solved += o.solved;
    attempts += o.attempts;
  }
};

void Print(const char* scene, const char* who, const Tally& t) {
  std::printf("motion: %-8s %-16s solved %3d/%-3d median %8.3f ms  p90 %8.3f ms  length %6.3f rad; "
              "shortened: %8.3f ms, length %6.3f rad\n",
              scene, who, t.solved, t.attempts, compare::Median(t.ms), compare::Quantile(t.ms, 0.9),
              compare::Median(t.length), compare::Median(t.pipelineMs), compare::Median(t.shortLength));
}

// OMPL as users run it: RRTConnect and simplifyMax with OMPL's own motion validator (states
// sampled along each motion at its default resolution), our validity test as its state validity
// checker; each path it returns then gets our sound check on every segment.
struct SampledTally {
  std::vector<double> pipelineMs;
  int solved = 0, attempts = 0;
  int colliding = 0;                 // paths with a segment that the sound check finds colliding
  int unproved = 0;                  // paths with a segment it could not prove either way in its budget
  double leastClearance = HUGE_VAL;  // the smallest clearance (mm) sampled along the colliding segments
  void Append(const SampledTally& o) {
    pipelineMs.insert(pipelineMs.end(), o.pipelineMs.begin(), o.pipelineMs.end());
    solved += o.solved;
    attempts += o.attempts;
    colliding += o.colliding;
    unproved += o.unproved;
    leastClearance = std::min(leastClearance, o.leastClearance);
  }
};

void PrintSampled(const char* scene, const SampledTally& t) {
  std::printf("motion: %-8s %-16s solved %3d/%-3d plan + simplify median %8.3f ms; colliding between samples %d "
              "(unproved %d), least clearance sampled on them %.2f mm\n",
              scene, "OMPL sampled", t.solved, t.attempts, compare::Median(t.pipelineMs), t.colliding, t.unproved,
              t.colliding > 0 ? t.leastClearance : 0.0);
}

// The sound check on every segment of an OMPL path: kUnproved when one could not be proved either
// way, kObstacle (or another kind) when one collides; the smallest clearance of 1,001 configurations
// along each colliding segment goes into `least` (mm; below zero they overlap, and a point inside a
// body counts as the point's reach below zero, however deep).
ValidityProblem::Kind SoundCheckOfPath(const og::PathGeometric& path, const double other[6],
                                       const ArmSurroundings& around, double& least) {
  ValidityProblem::Kind found = ValidityProblem::Kind::kNone;
  for (std::size_t i = 0; i + 1 < path.getStateCount(); ++i) {
    const double* a = path.getState(static_cast<unsigned int>(i))->as<ob::RealVectorStateSpace::StateType>()->values;
    const double* b =
        path.getState(static_cast<unsigned int>(i + 1))->as<ob::RealVectorStateSpace::StateType>()->values;
    ValidityProblem problem;
    if (ArmsMotionClear(ArmsMotion::Straight(true, a, b, other), around, &problem)) continue;
    if (problem.kind == ValidityProblem::Kind::kUnproved) {
      if (found == ValidityProblem::Kind::kNone) found = problem.kind;
      continue;
    }
    found = problem.kind;
    for (int n = 0; n <= 1000; ++n) {
      double q[6];
      for (int j = 0; j < 6; ++j) q[j] = a[j] + (b[j] - a[j]) * (n / 1000.0);
      least = std::min(least, ArmConfigurationClearance(true, q, other, around, 50.0));
    }
  }
  return found;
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

// Simulated seconds from the command to the arrival: the seed's left Move (its planned path
// driven node by node with a second at each) against run --move (planned, shortened, timed,
// followed), the same goals with the built-in points, the same 0.4 rad/s, both commanded with
// the arms at rest in the ready posture.
void ExecutionAgainstTheSeedsMove() {
  namespace fs = std::filesystem;
  std::vector<double> seedMove, motionMove;
  for (const HandGoal& g : kGoals) {
    double seconds[2] = {};
    bool both = true;
    for (int arm = 0; arm < 2; ++arm) {
      CKelvaraSim sim;
      CKelvaraSim::m_Stop = true;  // no run yet
      CKelvaraSim::m_GUI = false;
      CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
      CKelvaraSim::m_StepSize = 0.01;
      compare::QuietStdout quiet;
      // Both from the ready posture: the arms at rest on Start's targets.
      if (!core.Start(false) || !core.WaitReady() || !core.WaitReached(core.CommitTargets())) return;
      const double t0 = CKelvaraSim::m_SimTime;
      bool done = false;
      if (arm == 0) {
        PoseList poses;
        const std::uint32_t seed = 1;
        done = core.MoveLeft(static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(g.z), poses, &seed) ==
               CKelvaraCore::MoveResult::Done;
      } else {
        TimedMotion motion;
        const CKelvaraCore::MoveResult r = core.MoveAlong(true, g.x, g.y, g.z, 1, nullptr, TimingLimits(), motion);
        done = r == CKelvaraCore::MoveResult::Done;

      }
      seconds[arm] = CKelvaraSim::m_SimTime - t0;
      core.Shutdown();
      both = both && done;
    }
    // The goals both reach.
    if (both) {
      seedMove.push_back(seconds[0]);
      motionMove.push_back(seconds[1]);
    }
  }
  const double seedMedian = compare::Median(seedMove), motionMedian = compare::Median(motionMove);
  std::printf("motion: executed in simulated time on the %zu of %zu goals both reach: seed's left Move median %.2f s, "
              "run --move median %.2f s\n",
              seedMove.size(), std::size(kGoals), seedMedian, motionMedian);
  compare::PrintRow("motion_exec_vs_seed_move", motionMedian, seedMedian, "s", compare::Met(motionMedian / seedMedian <= 0.2),
                    "<=0.2 (simulated s from command to arrival, median)");
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 0;
  if (!compare::SeedsArgument(argc, argv, "kelvara-compare-motion", 10, 10000, seeds)) return 64;
  ompl::msg::setLogLevel(ompl::msg::LOG_ERROR);
  ompl::RNG::setSeed(1);

  CObstaclePoints scene, shelf;
  std::string error;
  if (!LoadObstacleFile(KELVARA_SCENE_FILE, scene, error)) {
    std::printf("motion: %s\n", error.c_str());
    return 1;
  }
  compare::AppendShelf(shelf);
  const std::vector<HandGoal> readmeGoals(std::begin(kGoals), std::end(kGoals));
  std::vector<HandGoal> shelfGoals;
  for (const compare::ShelfGoal& g : compare::kShelfGoals) shelfGoals.push_back({g.x, g.y, g.z});
  // The built-in points and the README scene for OMPL with the sound check; the README scene and
  // the shelf for OMPL as users run it.
  struct SceneRun {
    const char* name;
    const CObstaclePoints* points;
    const std::vector<HandGoal>& goals;
    bool sound, sampled;
  };
  const SceneRun runs[] = {{"built-in", nullptr, readmeGoals, true, false},
                           {"scene", &scene, readmeGoals, true, true},
                           {"shelf", &shelf, shelfGoals, false, true}};
  Tally allOurs, allOmpl, pipelineOurs;
  SampledTally allSampled;
  double sampledResolution = 0.0;
  for (const SceneRun& run : runs) {
    Tally ours, ompl;
    SampledTally sampled;
    for (const HandGoal& g : run.goals) {
      Problem p;
      p.scene = run.name;
      p.around = RobotSurroundings();
      p.around.obstacles = run.points;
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
      ob::ScopedState<ob::RealVectorStateSpace> start(space), goal(space);
      for (int j = 0; j < 6; ++j) {
        start[j] = p.start[j];
        goal[j] = p.goal[j];
      }
      // OMPL with the sound check as its motion validator.
      auto si = std::make_shared<ob::SpaceInformation>(space);
      si->setStateValidityChecker(std::make_shared<Validity>(si, p));
      si->setMotionValidator(std::make_shared<SoundMotion>(si, p));
      si->setup();
      auto pdef = std::make_shared<ob::ProblemDefinition>(si);
      pdef->setStartAndGoalStates(start, goal, 1e-9);
      auto connect = std::make_shared<og::RRTConnect>(si);
      connect->setProblemDefinition(pdef);
      connect->setup();
      // OMPL as users run it: its default motion validator at its default resolution.
      auto siSampled = std::make_shared<ob::SpaceInformation>(space);
      siSampled->setStateValidityChecker(std::make_shared<Validity>(siSampled, p));
      siSampled->setup();
      sampledResolution = siSampled->getStateValidityCheckingResolution() * space->getMaximumExtent();
      auto pdefSampled = std::make_shared<ob::ProblemDefinition>(siSampled);
      pdefSampled->setStartAndGoalStates(start, goal, 1e-9);
      auto connectSampled = std::make_shared<og::RRTConnect>(siSampled);
      connectSampled->setProblemDefinition(pdefSampled);
      connectSampled->setup();

      for (int seed = 1; seed <= seeds; ++seed) {
        // Turns taken in rotating order, so that none always runs first.
        for (int k = 0; k < 3; ++k) {
          const int turn = (seed + k) % 3;
          if (turn == 0) {
            request.seed = static_cast<std::uint32_t>(seed);
            const double t0 = compare::ThreadSeconds();
            const MotionResult r = PlanMotionTo(request, g.x, g.y, g.z);
            const double t1 = compare::ThreadSeconds();
            ++ours.attempts;
            if (r.Planned()) {
              ++ours.solved;
              ours.ms.push_back((t1 - t0) * 1e3);
              ours.length.push_back(JointPathLength(r.path));
              MotionRequest proved = request;
              proved.around = r.proved;
              const JointPath shortened = ShortenJointPath(r.path, MotionEdgeTest(proved), request.seed);
              const double t2 = compare::ThreadSeconds();
              ours.pipelineMs.push_back((t2 - t0) * 1e3);
              ours.shortLength.push_back(JointPathLength(shortened));
              const TimingLimits timing;
              const CTimedJointPath timed = TimeJointPath(
                  shortened, timing, [&proved](const ArmsMotion& b) { return ArmsMotionClear(b, proved.around); },
                  true, p.other.data());
              // Only where there is a node to stop at.
              if (shortened.size() > 2)
                ours.stopRatio.push_back(timed.Duration() / StopAtNodesDuration(shortened, timing));
            }
          } else if (turn == 1 && run.sound) {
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
              og::PathGeometric path = *pdef->getSolutionPath()->as<og::PathGeometric>();
              ompl.length.push_back(path.length());
              og::PathSimplifier simplifier(si);
              simplifier.simplifyMax(path);
              const double t2 = compare::ThreadSeconds();
              ompl.pipelineMs.push_back((t2 - t0) * 1e3);
              ompl.shortLength.push_back(path.length());
            }
          } else if (turn == 2 && run.sampled) {
            connectSampled->clear();
            pdefSampled->clearSolutionPaths();
            const double t0 = compare::ThreadSeconds();
            const ob::PlannerStatus status =
                connectSampled->solve(ob::timedPlannerTerminationCondition(kMaxSeconds));
            ++sampled.attempts;
            if (status == ob::PlannerStatus::EXACT_SOLUTION) {
              og::PathGeometric path = *pdefSampled->getSolutionPath()->as<og::PathGeometric>();
              og::PathSimplifier simplifier(siSampled);
              simplifier.simplifyMax(path);
              const double t2 = compare::ThreadSeconds();
              ++sampled.solved;
              sampled.pipelineMs.push_back((t2 - t0) * 1e3);
              const ValidityProblem::Kind found =
                  SoundCheckOfPath(path, p.other.data(), p.around, sampled.leastClearance);
              if (found == ValidityProblem::Kind::kUnproved) ++sampled.unproved;
              else if (found != ValidityProblem::Kind::kNone) ++sampled.colliding;
            }
          }
        }
      }
    }
    Print(run.name, "motion", ours);
    if (run.sound) {
      Print(run.name, "OMPL RRTConnect", ompl);
      allOurs.Append(ours);
      allOmpl.Append(ompl);
    }
    if (run.sampled) {
      PrintSampled(run.name, sampled);
      pipelineOurs.Append(ours);
      allSampled.Append(sampled);
    }
  }
  std::printf("motion: solved by motion %d/%d, by OMPL RRTConnect %d/%d\n", allOurs.solved, allOurs.attempts,
              allOmpl.solved, allOmpl.attempts);
  const double ours = compare::Median(allOurs.ms), ompl = compare::Median(allOmpl.ms);
  compare::PrintRow("motion_plan_vs_ompl_rrtconnect", ours, ompl, "ms/plan",
                    compare::Met(ours / ompl <= 1.0 && allOurs.solved >= allOmpl.solved),
                    "<=1.0 (median time per plan; solved no fewer)");
  const double ourLength = compare::Median(allOurs.shortLength), omplLength = compare::Median(allOmpl.shortLength);
  compare::PrintRow("motion_length_vs_ompl_simplify", ourLength, omplLength, "rad", compare::Met(ourLength <= omplLength),
                    "<=1.0 (median length, shortened vs RRTConnect + simplifyMax)");
  const double ourPipeline = compare::Median(allOurs.pipelineMs), omplPipeline = compare::Median(allOmpl.pipelineMs);
  compare::PrintRow("motion_time_vs_ompl_pipeline", ourPipeline, omplPipeline, "ms/plan",
                    compare::Met(ourPipeline <= omplPipeline), "<=1.0 (median time of plan + shorten)");
  // Our plan and shortening against OMPL as users run it, on the README scene and the shelf.
  const double ourSampledPipeline = compare::Median(pipelineOurs.pipelineMs);
  const double omplSampledPipeline = compare::Median(allSampled.pipelineMs);
  std::printf("motion: OMPL's default motion validator samples every %.4f rad of joint space; of its %d paths the "
              "sound check finds %d colliding between samples (%.1f%%) and %d unproved; least clearance sampled on "
              "them %.2f mm; solved by motion %d/%d, by OMPL sampled %d/%d\n",
              sampledResolution, allSampled.solved, allSampled.colliding,
              allSampled.solved > 0 ? 100.0 * allSampled.colliding / allSampled.solved : 0.0, allSampled.unproved,
              allSampled.colliding > 0 ? allSampled.leastClearance : 0.0, pipelineOurs.solved, pipelineOurs.attempts,
              allSampled.solved, allSampled.attempts);
  char sampledGoal[160];
  std::snprintf(sampledGoal, sizeof sampledGoal,
                "<=2.0 (median plan + shorten, README scene and shelf; %.1f%% of OMPL's paths collide between samples)",
                allSampled.solved > 0 ? 100.0 * allSampled.colliding / allSampled.solved : 0.0);
  compare::PrintRow("motion_pipeline_vs_ompl_default", ourSampledPipeline, omplSampledPipeline, "ms/plan",
                    compare::Met(ourSampledPipeline / omplSampledPipeline <= 2.0), sampledGoal);
  const double stop = compare::Median(allOurs.stopRatio);
  compare::PrintRow("motion_exec_vs_stop_at_nodes", stop, 1.0, "ratio", compare::Met(stop <= 0.85),
                    "<=0.85 (timed duration over a stop at every node, median of the paths with a node between start and goal)");
  ExecutionAgainstTheSeedsMove();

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
