// kelvara-cli motion: a motion the robot can run safely, for one arm.
#include "Cli.h"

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

bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// Six angles (radians) after an option; false with a usage message.
bool SixAngles(int argc, char** argv, int& i, JointVector& q, std::string& error) {
  const std::string option = argv[i];
  if (i + 6 >= argc) {
    error = option + " needs six angles";
    return false;
  }
  for (int j = 0; j < 6; ++j) {
    const char* text = argv[i + 1 + j];
    if (!ParseDouble(text, q[j]) || !std::isfinite(q[j]) || std::fabs(q[j]) > 3.4e38) {
      error = option + ": bad angle " + text;
      return false;
    }
  }
  i += 6;
  return true;
}

std::string FormatRange(double least, double most) {
  char text[64];
  std::snprintf(text, sizeof text, "%g to %g", least, most);
  return text;
}

}  // namespace

int CliMotion(int argc, char** argv) {
  MotionRequest request;
  bool seeded = false, fromGiven = false, otherGiven = false, clearanceGiven = false;
  JointVector other{};
  const char* obstaclesPath = nullptr;
  const char* passOutPath = nullptr;
  const char* trajectoryPath = nullptr;
  TimingLimits limits;
  double step = 0.01;
  bool speedGiven = false, accelGiven = false, stepGiven = false;
  const char* positional[4] = {};
  int positionals = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string error;
    const auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc || argv[i + 1][0] == '\0' || IsOption(argv[i + 1])) {
        error = arg + " needs " + what;
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "--seed") {
      if (seeded) return UsageError(argv[0], "--seed given twice");
      const char* text = value("a SEED");
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseU32(text, request.seed)) return UsageError(argv[0], std::string("bad SEED ") + text);
      seeded = true;
    } else if (arg == "--obstacles") {
      if (obstaclesPath != nullptr) return UsageError(argv[0], "--obstacles given twice");
      if ((obstaclesPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--pass-out") {
      if (passOutPath != nullptr) return UsageError(argv[0], "--pass-out given twice");
      if ((passOutPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--trajectory-out") {
      if (trajectoryPath != nullptr) return UsageError(argv[0], "--trajectory-out given twice");
      if ((trajectoryPath = value("a FILE")) == nullptr) return UsageError(argv[0], error);
    } else if (arg == "--speed" || arg == "--accel" || arg == "--step") {
      bool& given = arg == "--speed" ? speedGiven : arg == "--accel" ? accelGiven : stepGiven;
      double& target = arg == "--speed" ? limits.velocity : arg == "--accel" ? limits.acceleration : step;
      const double most = arg == "--speed" ? 3.0 : arg == "--accel" ? 100.0 : 1.0;
      const double least = arg == "--step" ? 1e-6 : 1e-3;
      if (given) return UsageError(argv[0], arg + " given twice");
      const char* text = value("a number");
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseDouble(text, target) || !(target >= least && target <= most))
        return UsageError(argv[0], "bad " + arg.substr(2) + " " + text + " (" + FormatRange(least, most) + ")");
      given = true;
    } else if (arg == "--clearance") {
      if (clearanceGiven) return UsageError(argv[0], "--clearance given twice");
      const char* text = value("MM");
      double mm = 0;
      if (text == nullptr) return UsageError(argv[0], error);
      if (!ParseDouble(text, mm) || !std::isfinite(mm) || mm < 0 || mm > 1000)
        return UsageError(argv[0], std::string("bad clearance ") + text + " (0 to 1000 mm)");
      request.around.obstacleClearanceMm = mm;
      request.around.armClearanceMm = mm;
      clearanceGiven = true;
    } else if (arg == "--from" || arg == "--other") {
      bool& given = arg == "--from" ? fromGiven : otherGiven;
      if (given) return UsageError(argv[0], arg + " given twice");
      if (!SixAngles(argc, argv, i, arg == "--from" ? request.start : other, error))
        return UsageError(argv[0], error);
      given = true;
    } else if (IsOption(argv[i])) {
      return UsageError(argv[0], "unknown option " + arg);
    } else if (positionals < 4) {
      positional[positionals++] = argv[i];
    } else {
      return UsageError(argv[0], "unexpected argument " + arg);
    }
  }
  if (positionals < 4) return UsageError(argv[0], "missing ARM X Y Z");
  if (!ParseArm(positional[0], request.leftArm)) return UsageError(argv[0], std::string("bad ARM ") + positional[0]);
  double goal[3];
  for (int k = 0; k < 3; ++k)
    if (!ParseDouble(positional[1 + k], goal[k]) || !std::isfinite(goal[k]) || std::fabs(goal[k]) > 1e7)
      return UsageError(argv[0], std::string("bad goal coordinate ") + positional[1 + k]);
  if (!fromGiven) request.start = StartTarget(request.leftArm);
  if (!otherGiven) other = StartTarget(!request.leftArm);
  request.other = other.data();
  if (!seeded)
    request.seed = static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());

  // A target the files may not replace is refused before anything is planned.
  std::vector<std::string> inputs;
  if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
  int status = 0;
  if (!CheckOutputsOption(argv[0], {passOutPath, trajectoryPath}, inputs, status)) return status;

  CObstaclePoints scene;
  if (obstaclesPath != nullptr) {
    if (!LoadObstaclesOption(obstaclesPath, scene)) return kExitUsage;
    request.around.obstacles = &scene;
  }

  // A motion written as a pass file is played by the servo, which rests anywhere within its band
  // of each line: every body keeps room for that band all along.
  if (passOutPath != nullptr) BodyMarginsForJointBand(kServoDeadBand, request.around.bodyMarginMm);
  const TimedMotion motion = PlanTimedMotion(request, goal[0], goal[1], goal[2], limits);
  const MotionResult& result = motion.plan;
  if (!result.Planned()) {
    std::fprintf(stderr, "%s\n%s\n", result.NoSolution() ? "no solution" : "no path",
                 MotionFailureText(result, request.leftArm).c_str());
    return result.NoSolution() ? 1 : 2;
  }
  // A trajectory file is written row by row; one beyond the stated size is refused before
  // anything is printed or written.
  const double rows = TrajectorySampleCount(motion.trajectory.Duration(), step);
  if (trajectoryPath != nullptr && rows > kMostTrajectorySamples) {
    const CClassicNumberScope classic;
    char text[200];
    std::snprintf(text, sizeof text,
                  "--trajectory-out would hold %.0f rows of the %.9g s motion at --step %g (at most %.0f): a longer "
                  "--step or a faster --speed",
                  rows, motion.trajectory.Duration(), step, kMostTrajectorySamples);
    return UsageError(argv[0], text);
  }
  for (std::size_t i = 0; i < motion.shortened.size(); ++i) {
    const JointVector& q = motion.shortened[i];
    std::printf("node %zu %.9g %.9g %.9g %.9g %.9g %.9g\n", i, q[0], q[1], q[2], q[3], q[4], q[5]);
  }
  std::printf("duration %.9g s, length %.9g rad, %zu nodes\n", motion.trajectory.Duration(),
              JointPathLength(motion.shortened), motion.shortened.size());
  if (trajectoryPath != nullptr) {
    WriteFailure failure;
    if (!WriteTrajectorySamples(trajectoryPath, motion.trajectory, step, &failure, inputs)) {
      std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", trajectoryPath, failure.reason.c_str());
      return 1;
    }
  }
  if (passOutPath != nullptr) {
    // What the servo follows, at most a degree apart: no joint turns faster than the speed limit.
    const double degree = std::acos(-1.0) / 180.0;
    const TrajectorySamples lines = SampleTimedPath(motion.trajectory, degree / limits.velocity);
    PassCheckOptions check;
    check.obstacles = request.around.obstacles;
    check.clearanceMm = request.around.armClearanceMm;
    WriteFailure failure;
    if (!WriteMotionPassFile(passOutPath, request.leftArm, lines.q, other, check, &failure, inputs)) {
      std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", passOutPath, failure.reason.c_str());
      return 1;
    }
  }
  return 0;
}
