// kelvara-cli motion: a motion the robot can run safely, for one arm.
#include "Cli.h"
#include "CliGoal.h"

#include "GoalMotion.h"
#include "MotionPass.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "NumberText.h"
#include "ObstacleFile.h"
#include "Servo.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A value such as "-1" is therefore not an option: after --speed it reaches the range test and
// gets that message, and among the coordinates it is a plain number.
bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

bool SixAngles(int argc, char** argv, int& i, JointVector& q, std::string& error) {
  return ParseSixAngles(argc, argv, i, q.data(), error);
}

// With %g the limits print briefly, for example "0.001 to 3" for --speed.
std::string FormatRange(double least, double most) {
  char text[64];
  std::snprintf(text, sizeof text, "%g to %g", least, most);
  return text;
}

// The index starts at 0 and nine digits are printed. The overload below does the same for twelve
// angles per node, so the generic Report in CliMotion can call either by the type of its path.
void PrintNodes(const JointPath& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const JointVector& q = path[i];
    std::printf("node %zu %.9g %.9g %.9g %.9g %.9g %.9g\n", i, q[0], q[1], q[2], q[3], q[4], q[5]);
  }
}

void PrintNodes(const DualJointPath& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::printf("node %zu", i);
    for (double a : path[i]) std::printf(" %.9g", a);
    std::printf("\n");
  }
}

// The goal reached, for a goal as given.
std::string ReachedText(const GoalConfiguration& reached, const ArmGoal& goal) {
  // Only a line goal gets the addition, because the configuration alone does not show that the
  // hand went straight.
  if (goal.kind == ArmGoal::Kind::kLine) return GoalConfigurationText(reached) + ", along the straight line";
  return GoalConfigurationText(reached);
}

// A start or goal refused only for the room a pass file's playback needs (`band`, each body's, mm):
// what it keeps and what the band asks for; "" when the band is not why.
std::string BandText(const MotionResult& result, const double band[8]) {
  const ValidityProblem& p = result.problem;
  // The body number is tested before it is used as an index into band. Failures other than a
  // colliding start or goal have no single configuration to measure, so they keep their ordinary
  // message.
  if (band == nullptr || p.body < 0 ||
      (result.failure != MotionFailure::kStartCollides && result.failure != MotionFailure::kGoalCollides))
    return "";
  // Between the two arms both bodies may lie off their lines, so the margins of both add up.
  double bandHere = band[p.body];
  if (p.kind == ValidityProblem::Kind::kArms && p.otherBody >= 0) bandHere += band[p.otherBody];
  // Takes the band's share off the required room and asks whether the gap would then do. With 30
  // mm needed, 12 mm of it for the band and a gap of 20 mm, 20 is at least 18, so the band alone
  // is the reason; a gap of 15 mm would fail without the band too, and the ordinary message
  // stands.
  if (!(p.gapMm >= p.needMm - bandHere)) return "";
  const CClassicNumberScope classic;
  char text[400];
  std::snprintf(text, sizeof text,
                "the %s configuration keeps %.1f mm (%s), the playback's %.0f\u00b0 band needs %.1f mm there: a pass "
                "file (--pass-out) is played within the servo's band of every line; without --pass-out the motion "
                "needs no such room",
                result.failure == MotionFailure::kStartCollides ? "start" : "goal", p.gapMm,
                RobotProblemText(p).c_str(), kServoDeadBand * 180 / std::acos(-1.0), p.needMm);
  return text;
}

// A refused motion: its first line and why; the exit code.
int Refused(const MotionResult& result, bool leftArm, const double* band = nullptr) {
  // Without a band, BandText returns an empty text and the planner's own reason is printed. The
  // exit code separates a goal without a solution, 1, from a motion for which no path was found,
  // 2.
  const std::string why = BandText(result, band);
  std::fprintf(stderr, "%s\n%s\n", result.NoSolution() ? "no solution" : "no path",
               why.empty() ? MotionFailureText(result, leftArm).c_str() : why.c_str());
  return result.NoSolution() ? 1 : 2;
}

// A trajectory file beyond the stated size is refused before anything is printed or written.
bool TooManyRows(const char* subcommand, const char* trajectoryPath, double duration, double step, int& status) {
  // The smallest step allowed, 1e-6 s, would ask for about ten million rows for a motion of 10 s,
  // hence the limit. Without a trajectory file the step plays no part and nothing is refused.
  const double rows = TrajectorySampleCount(duration, step);
  if (trajectoryPath == nullptr || rows <= kMostTrajectorySamples) return false;
  const CClassicNumberScope classic;
  char text[200];
  std::snprintf(text, sizeof text,
                "--trajectory-out would hold %.0f rows of the %.9g s motion at --step %g (at most %.0f): a longer "
                "--step or a faster --speed",
                rows, duration, step, kMostTrajectorySamples);
  status = UsageError(subcommand, text);
  return true;
}

}  // namespace

// Reads all options first, then settles what depends on the arm, then checks the output targets,
// loads the scene, plans, prints and writes. A motion of one arm ends inside its own branch; a
// motion of both arms, asked for or caused by yielding, goes on to the common end. Returns 0 on
// success, 1 for no solution or a failed write, 2 for no path, and a usage status for bad input.
int CliMotion(int argc, char** argv) {
  MotionRequest request;
  bool seeded = false, fromGiven = false, otherGiven = false, clearanceGiven = false, otherMayMove = false;
  JointVector other{};
  JointVector armFrom[2] = {};
  bool armFromGiven[2] = {false, false};
  GoalOptions goalOptions[3];  // this arm's; with both, the left's and the right's
  const char* obstaclesPath = nullptr;
  double meshSpacing = kDefaultMeshSpacing;
  bool meshSpacingSeen = false;
  int spacingStatus = 0;
  const char* passOutPath = nullptr;
  const char* trajectoryPath = nullptr;
  TimingLimits limits;
  double step = 0.01;
  bool speedGiven = false, accelGiven = false, stepGiven = false, samplesGiven = false;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string error;
    // Fetches the value of the current option and moves i onto it. An empty argument or one
    // starting with two dashes counts as missing, so "--seed --step" complains about the seed
    // instead of swallowing the next option. On null, error holds the message.
    const auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc || argv[i + 1][0] == '\0' || IsOption(argv[i + 1])) {
        error = arg + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    // Whole names are compared, so the empty prefix matches --rpy but not --left-rpy. A malformed
    // option still counts as recognised, which ends the chain and leaves its message in error.
    if (ReadGoalOption(argc, argv, i, "", goalOptions[0], error) ||
        ReadGoalOption(argc, argv, i, "left-", goalOptions[1], error) ||
        ReadGoalOption(argc, argv, i, "right-", goalOptions[2], error)) {
      if (!error.empty()) return UsageError(argv[0], error);
    } else if (arg == "--seed") {
      if (seeded) return UsageError(argv[0], "--seed given twice");
      const char* text = value("a SEED");
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseU32(text, request.seed)) return UsageError(argv[0], std::string("bad SEED ") + text);
      seeded = true;
    } else if (arg == "--obstacles") {
      if (obstaclesPath != nullptr) return UsageError(argv[0], "--obstacles given twice");
      if ((obstaclesPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--mesh-spacing") {
      if (!MeshSpacingOption(argv[0], argc, argv, i, meshSpacingSeen, meshSpacing, spacingStatus))
        return spacingStatus;
    } else if (arg == "--pass-out") {
      if (passOutPath != nullptr) return UsageError(argv[0], "--pass-out given twice");
      if ((passOutPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--trajectory-out") {
      if (trajectoryPath != nullptr) return UsageError(argv[0], "--trajectory-out given twice");
      if ((trajectoryPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--speed" || arg == "--accel" || arg == "--step") {
      // The three options share their code and differ only in flag, target and limits: 0.001 to 3
      // for speed, 0.001 to 100 for acceleration, 1e-6 to 1 for the step.
      bool& given = arg == "--speed" ? speedGiven : arg == "--accel" ? accelGiven : stepGiven;
      double& target = arg == "--speed" ? limits.velocity : arg == "--accel" ? limits.acceleration : step;
      const double most = arg == "--speed" ? 3.0 : arg == "--accel" ? 100.0 : 1.0;
      const double least = arg == "--step" ? 1e-6 : 1e-3;
      if (given) return UsageError(argv[0], arg + " given twice");
      const char* text = value("a number");
      if (text == nullptr) return UsageError(argv[0], error);
      // The number is parsed straight into its target, which does no harm because a bad one ends
      // the command here. The message drops the two dashes, as in "bad speed 5 (0.001 to 3)".
      if (!ParseDouble(text, target) || !(target >= least && target <= most))
        return UsageError(argv[0], "bad " + arg.substr(2) + " " + text + " (" + FormatRange(least, most) + ")");
      given = true;
    } else if (arg == "--samples") {
      if (samplesGiven) return UsageError(argv[0], "--samples given twice");
      std::string why;
      const char* text = value("N");
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseSamples(text, request.maxSamples, why)) return UsageError(argv[0], why);
      samplesGiven = true;
    } else if (arg == "--clearance") {
      if (clearanceGiven) return UsageError(argv[0], "--clearance given twice");
      const char* text = value("MM");
      double mm = 0;
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseDouble(text, mm) || !std::isfinite(mm) || mm < 0 || mm > 1000)
        return UsageError(argv[0], std::string("bad clearance ") + text + " (0 to 1000 mm)");
      // One number sets both distances, the one to obstacles and the one between the arms.
      request.around.obstacleClearanceMm = mm;
      request.around.armClearanceMm = mm;
      clearanceGiven = true;
    } else if (arg == "--from" || arg == "--other") {
      bool& given = arg == "--from" ? fromGiven : otherGiven;
      if (given) return UsageError(argv[0], arg + " given twice");
      if (!SixAngles(argc, argv, i, arg == "--from" ? request.start : other, error))
        return UsageError(argv[0], error);
      given = true;
    } else if (arg == "--left-from" || arg == "--right-from") {
      const int arm = arg == "--left-from" ? 0 : 1;
      if (armFromGiven[arm]) return UsageError(argv[0], arg + " given twice");
      if (!SixAngles(argc, argv, i, armFrom[arm], error)) return UsageError(argv[0], error);
      armFromGiven[arm] = true;
    } else if (arg == "--other-may-move") {
      if (otherMayMove) return UsageError(argv[0], "--other-may-move given twice");
      otherMayMove = true;
    } else if (IsOption(argv[i])) {
      return UsageError(argv[0], "unknown option " + arg);
    } else {
      // Positional arguments are only collected here, since how many are needed depends on options
      // that may still follow.
      positional.push_back(argv[i]);
    }
  }
  if (positional.empty()) return UsageError(argv[0], "missing ARM X Y Z");
  // "both" is looked for before ParseArm, so request.leftArm keeps its default in that case and
  // says nothing about the motion.
  const bool both = std::string(positional[0]) == "both";
  if (!both && !ParseArm(positional[0], request.leftArm))
    return UsageError(argv[0], std::string("bad ARM ") + positional[0]);
  // The hand goals' coordinates: three for each arm that has no joint goal.
  const GoalOptions* forArm[2] = {both ? &goalOptions[1] : &goalOptions[0], both ? &goalOptions[2] : nullptr};
  const int arms = both ? 2 : 1;
  std::size_t expected = 1;
  // Counts the arm word and three coordinates for each hand goal: "both" with --left-to expects 1
  // + 0 + 3 = 4, a single arm with --to expects just 1.
  for (int a = 0; a < arms; ++a) expected += forArm[a]->to ? 0 : 3;
  if (positional.size() < expected)
    return UsageError(argv[0], both ? "missing LX LY LZ RX RY RZ" : "missing ARM X Y Z");
  if (positional.size() > expected) return UsageError(argv[0], std::string("unexpected argument ") + positional[expected]);
  if (both) {
    // Options of the wrong mode can be refused only now, because they may stand before the arm
    // word on the command line.
    for (const char* option : {"--from", "--other", "--other-may-move"}) {
      const bool given = std::string(option) == "--from" ? fromGiven : std::string(option) == "--other" ? otherGiven : otherMayMove;
      if (given) return UsageError(argv[0], std::string(option) + " is for one arm: with both, --left-from and --right-from");
    }
    if (goalOptions[0].rpy || goalOptions[0].freeAxis || goalOptions[0].anyOrientation || goalOptions[0].to ||
        goalOptions[0].line)
      return UsageError(argv[0], "with both, each arm's goal options are --left-… and --right-… (--left-rpy, --right-to)");
  } else {
    if (armFromGiven[0] || armFromGiven[1]) return UsageError(argv[0], "--left-from and --right-from are for both");
    // Entries 1 and 2 hold the left and right goal options; with one arm nothing would read them,
    // so they are refused rather than silently ignored.
    for (int k = 1; k < 3; ++k)
      if (goalOptions[k].rpy || goalOptions[k].freeAxis || goalOptions[k].anyOrientation || goalOptions[k].to ||
          goalOptions[k].line)
        return UsageError(argv[0], "--left-… and --right-… goal options are for both (--rpy, --to for one arm)");
  }
  ArmGoal goals[2];
  // Runs on across both arms, starting after the arm word: with two hand goals the left takes
  // positions 1 to 3 and the right 4 to 6, while a joint goal takes none.
  std::size_t next = 1;
  for (int a = 0; a < arms; ++a) {
    std::string error;
    const std::string prefix = both ? (a == 0 ? "left-" : "right-") : "";
    // Must come before GoalFromOptions, which picks a kind from the flags without looking for
    // contradictions.
    if (!GoalOptionsFit(*forArm[a], prefix, error)) return UsageError(argv[0], error);
    if (both && forArm[a]->line) return UsageError(argv[0], "--" + prefix + "line is for one arm");
    double position[3] = {};
    if (!forArm[a]->to) {
      for (int k = 0; k < 3; ++k, ++next)
        if (!ParseDouble(positional[next], position[k]) || !std::isfinite(position[k]) || std::fabs(position[k]) > 1e7)
          return UsageError(argv[0], std::string("bad goal coordinate ") + positional[next]);
    }
    goals[a] = GoalFromOptions(*forArm[a], position);
  }
  // --other-may-move has already been refused with both, so the first goal is the only one to look
  // at.
  if (otherMayMove && goals[0].kind == ArmGoal::Kind::kLine)
    return UsageError(argv[0], "--other-may-move: a straight line moves one arm");
  // The defaults wait until the arm is known: the moving arm and the other one each get the start
  // posture of their own side. With both arms the planning request takes its starts from armFrom
  // instead.
  if (!fromGiven) request.start = StartTarget(request.leftArm);
  if (!otherGiven) other = StartTarget(!request.leftArm);
  // The request holds a pointer to this vector, so it has to stay alive and unchanged through the
  // planning.
  request.other = other.data();
  // Without --seed the clock supplies the seed, cut to 32 bits, so repeated runs may plan
  // different motions; a given seed is kept.
  if (!seeded)
    request.seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());

  // A target the files may not replace is refused before anything is planned.
  std::vector<std::string> inputs;
  if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
  int status = 0;
  if (!CheckOutputsOption(argv[0], {passOutPath, trajectoryPath}, inputs, status)) return status;

  // Waits for the end of the options, because --obstacles may follow --mesh-spacing.
  if (!MeshSpacingHasAScene(argv[0], meshSpacingSeen, obstaclesPath != nullptr, status)) return status;
  // Both the planning request and the pass check point to this scene, so it lives until the
  // function ends.
  CObstaclePoints scene;
  if (obstaclesPath != nullptr) {
    if (!LoadObstaclesOption(obstaclesPath, scene, meshSpacing)) return kExitUsage;
    request.around.obstacles = &scene;
  }

  // A motion written as a pass file is played by the servo, which rests anywhere within its band
  // of each line: every body keeps room for that band all along.
  if (passOutPath != nullptr) {
    BodyMarginsForJointBand(kServoDeadBand, request.around.bodyMarginMm);
    request.around.jointBandRad = kServoDeadBand;
  }
  // Null without --pass-out, which keeps a refusal from being blamed on a band that was not asked
  // for.
  const double* band = passOutPath != nullptr ? request.around.bodyMarginMm : nullptr;
  PassCheckOptions check;
  // The pass file writers get the same obstacles and arm clearance as the planner, so these lines
  // must stay after the scene is loaded.
  check.obstacles = request.around.obstacles;
  check.clearanceMm = request.around.armClearanceMm;
  // One degree in radians, about 0.01745; divided by the speed limit it gives the sampling
  // interval of the pass files.
  const double degree = std::acos(-1.0) / 180.0;

  // A planned motion of one arm or both: the nodes and the duration line (a trajectory file beyond
  // the stated size refused first), and the trajectory file.
  const auto Report = [&](const auto& shortened, const auto& timed) {
    // The refusal leaves its exit code in status, which the caller returns when Report gives
    // false.
    if (TooManyRows(argv[0], trajectoryPath, timed.Duration(), step, status)) return false;
    PrintNodes(shortened);
    std::printf("duration %.9g s, length %.9g rad, %zu nodes\n", timed.Duration(), JointPathLength(shortened),
                shortened.size());
    return true;
  };
  const auto WriteTrajectory = [&](const auto& timed) {
    WriteFailure failure;
    // No trajectory path counts as success, so callers need not ask whether the file was wanted.
    if (trajectoryPath == nullptr || WriteTrajectorySamples(trajectoryPath, timed, step, &failure, inputs)) return true;
    std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", trajectoryPath, failure.reason.c_str());
    return false;
  };

  // Both arms: planned, or the other arm yielding.
  DualGoalMotion dual;
  if (both) {
    DualMotionRequest d;
    for (int a = 0; a < 2; ++a) {
      // Index 0 is the left arm. Each arm's six angles go into their half of the twelve, left in 0
      // to 5 and right in 6 to 11, and an arm without a given start takes its default posture.
      const JointVector from = armFromGiven[a] ? armFrom[a] : StartTarget(a == 0);
      std::copy(from.begin(), from.end(), d.start.begin() + 6 * a);
    }
    d.around = request.around;
    d.seed = request.seed;
    d.maxSamples = request.maxSamples;
    dual = PlanDualGoalMotion(d, goals, limits);
    // The plan itself says which arm failed, since request.leftArm has no meaning with both.
    if (!dual.plan.Planned()) return Refused(dual.plan.status, dual.plan.leftArm, band);
  } else {
    YieldingMotion m;
    if (otherMayMove) {
      m = PlanYieldingMotion(request, goals[0], limits);
    } else {
      // A plain motion is stored in the same structure as a yielding one, so the code below needs
      // to look only at m.dual.
      m.single = PlanGoalMotion(request, goals[0], limits);
    }
    if (m.dual) {
      // Moved out of m, which ends with this block, so that the common end below can print and
      // write it like a motion planned for both.
      dual = std::move(m.both);
      if (!dual.plan.Planned()) return Refused(dual.plan.status, dual.plan.leftArm, band);
    } else {
      const GoalMotion& motion = m.single;
      if (!motion.plan.Planned()) return Refused(motion.plan, request.leftArm, band);
      if (!Report(motion.shortened, motion.trajectory)) return status;
      std::printf("goal: %s\n", ReachedText(motion.reached, goals[0]).c_str());
      // The trajectory is written before the pass file, so a failure there leaves the trajectory
      // in place.
      if (!WriteTrajectory(motion.trajectory)) return 1;
      if (passOutPath != nullptr) {
        // What the servo follows, at most a degree apart: no joint turns faster than the speed limit.
        const TrajectorySamples lines = SampleTimedPath(motion.trajectory, degree / limits.velocity);
        WriteFailure failure;
        // The other arm stands still in this motion, so one posture for it serves all the lines.
        if (!WriteMotionPassFile(passOutPath, request.leftArm, lines.q, other, check, &failure, inputs)) {
          std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", passOutPath, failure.reason.c_str());
          return 1;
        }
      }
      return 0;
    }
  }
  // Reached only with a motion of both arms; a motion of one arm has returned above.
  if (!Report(dual.shortened, dual.trajectory)) return status;
  for (int a = 0; a < 2; ++a) {
    const char* arm = a == 0 ? "left" : "right";
    // Three cases share this loop: with both, each arm has a goal of its own; after yielding, the
    // requested arm is reported against goals[0], and the other had no goal, so the posture it
    // moved to is printed.
    if (both) {
      std::printf("%s goal: %s\n", arm, ReachedText(dual.reached[a], goals[a]).c_str());
    } else if ((a == 0) == request.leftArm) {
      std::printf("%s goal: %s\n", arm, ReachedText(dual.reached[a], goals[0]).c_str());
    } else {
      const JointVector& q = dual.reached[a].q;
      std::printf("%s arm yields to %.9g %.9g %.9g %.9g %.9g %.9g\n", arm, q[0], q[1], q[2], q[3], q[4], q[5]);
    }
  }
  if (!WriteTrajectory(dual.trajectory)) return 1;
  if (passOutPath != nullptr) {
    DualJointPath lines;
    // Sampled at degree / velocity as for one arm: at 1 rad/s that is a sample about every 17 ms.
    // Each sample's twelve angles are copied into a vector of their own, and the time and the
    // third argument are not used.
    ForEachPathSample<12>(dual.trajectory, degree / limits.velocity, [&lines](double, const double* q, const double*) {
      DualJointVector v;
      std::copy(q, q + 12, v.begin());
      lines.push_back(v);
      return true;
    });
    WriteFailure failure;
    // Both arms move here, so each line carries both postures and no fixed one is passed.
    if (!WriteDualMotionPassFile(passOutPath, lines, check, &failure, inputs)) {
      std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", passOutPath, failure.reason.c_str());
      return 1;
    }
  }
  return 0;
}
