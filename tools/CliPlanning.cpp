/*
 * Carries out two commands: one prints numbers drawn from the random generator after seeding it,
 * the other plans a left-arm move to a goal and prints the nodes of the path. Each checks its
 * arguments before it touches the generator or the planner, so a usage error prints no numbers and
 * no path. For a plan, the obstacle points and the optional seed must be in place before
 * PlanLeftMove runs. The pass file comes last, made from the same planner result that was printed.
 */
#include "Cli.h"

#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "PassWriter.h"
#include "Random.h"
#include "SingleConfRRT.h"
#include "StartValues.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only a double dash makes an option, so a coordinate such as -250 stays positional. The second
// character is read only once the first proved to be a dash, which keeps an empty string within
// bounds.
bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

}  // namespace

int CliRandom(int argc, char** argv) {
  bool unit = false;
  const char* positional[2] = {nullptr, nullptr};
  int positionals = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unit") == 0) {
      unit = true;
    } else if (IsOption(argv[i])) {
      return UsageError(argv[0], std::string("unknown option ") + argv[i]);
    } else if (positionals < 2) {
      positional[positionals++] = argv[i];
    } else {
      return UsageError(argv[0], std::string("unexpected argument ") + argv[i]);
    }
  }
  if (positionals == 0) return UsageError(argv[0], "missing SEED");
  std::uint32_t seed = 0;
  if (!ParseU32(positional[0], seed)) return UsageError(argv[0], std::string("bad SEED ") + positional[0]);
  // Ten numbers unless COUNT is given; a COUNT of 0 prints nothing and still exits with 0.
  std::uint32_t count = 10;
  if (positionals == 2 && !ParseU32(positional[1], count))
    return UsageError(argv[0], std::string("bad COUNT ") + positional[1]);

  InitRandom(seed);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (unit)
      std::printf("%.17g\n", NextRandomUnit());
    else
      std::printf("%lu\n", static_cast<unsigned long>(NextRandom32()));
  }
  return 0;
}

int CliPlan(int argc, char** argv) {
  bool reseed = false;
  std::uint32_t seed = 0;
  const char* obstaclesPath = nullptr;
  double meshSpacing = kDefaultMeshSpacing;
  bool meshSpacingSeen = false;
  const char* passOutPath = nullptr;
  bool rightGiven = false;
  std::array<double, 6> right{};
  const double pi = std::acos(-1.0);
  // The default is in degrees and becomes radians here, 90 turning into about 1.5708. Values from
  // --right overwrite it as typed, so they have to be radians already.
  for (int j = 0; j < 6; ++j) right[j] = kRightStartTargetDegrees[j] * pi / 180.0;
  char* goalText[3] = {nullptr, nullptr, nullptr};
  int positionals = 0;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") == 0) {
      if (reseed) return UsageError(argv[0], "--seed given twice");
      if (!OptionHasValues(argv[0], argc, argv, i, 1, "a value", status)) return status;
      if (!ParseU32(argv[i + 1], seed)) return UsageError(argv[0], std::string("bad SEED ") + argv[i + 1]);
      reseed = true;
      ++i;
    } else if (std::strcmp(argv[i], "--obstacles") == 0 || std::strcmp(argv[i], "--pass-out") == 0) {
      // One branch serves both options: index 2 is the o of --obstacles or the p of --pass-out.
      // The reference makes the duplicate check and the assignment below act on the matching
      // variable.
      const char*& path = argv[i][2] == 'o' ? obstaclesPath : passOutPath;
      if (path != nullptr) return UsageError(argv[0], std::string(argv[i]) + " given twice");
      if (!OptionHasValues(argv[0], argc, argv, i, 1, "a FILE", status)) return status;
      if (argv[i + 1][0] == '\0') return UsageError(argv[0], std::string(argv[i]) + " needs a FILE");
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--mesh-spacing") == 0) {
      if (!MeshSpacingOption(argv[0], argc, argv, i, meshSpacingSeen, meshSpacing, status)) return status;
    } else if (std::strcmp(argv[i], "--right") == 0) {
      if (rightGiven) return UsageError(argv[0], "--right given twice");
      if (!OptionHasValues(argv[0], argc, argv, i, 6, "six angles", status)) return status;
      for (int j = 0; j < 6; ++j) {
        const char* text = argv[i + 1 + j];
        if (!ParseDouble(text, right[j]) || !std::isfinite(right[j]))
          return UsageError(argv[0], std::string("bad angle ") + text);
        // The playback reads single-precision angles.
        if (!PassValueFits(right[j])) return UsageError(argv[0], std::string("angle out of range ") + text);
      }
      rightGiven = true;
      i += 6;
    } else if (IsOption(argv[i])) {
      return UsageError(argv[0], std::string("unknown option ") + argv[i]);
    } else if (positionals < 3) {
      goalText[positionals++] = argv[i];
    } else {
      return UsageError(argv[0], std::string("unexpected argument ") + argv[i]);
    }
  }
  if (positionals < 3) return UsageError(argv[0], "missing X Y Z");
  if (rightGiven && passOutPath == nullptr) return UsageError(argv[0], "--right needs --pass-out");
  int goal[3];
  if (!ParseGoal(argv[0], goalText, goal, status)) return status;

  // A target the pass file may not replace is refused before anything is planned.
  std::vector<std::string> inputs;
  if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
  if (!CheckOutputsOption(argv[0], {passOutPath}, inputs, status)) return status;

  if (!MeshSpacingHasAScene(argv[0], meshSpacingSeen, obstaclesPath != nullptr, status)) return status;
  CObstaclePoints scene;
  if (obstaclesPath != nullptr && !LoadObstaclesOption(obstaclesPath, scene, meshSpacing)) return kExitUsage;

  CSingleConfRRT planner;
  if (reseed) InitRandom(seed);
  // Null when there is no --obstacles. The failure texts below take the same pointer, so they
  // speak of the same obstacles as the plan.
  const CObstaclePoints* obstacles = obstaclesPath != nullptr ? &scene : nullptr;
  // Exit code 1 means no solution and 2 no path; 1 is also returned when the pass file cannot be
  // written.
  switch (PlanLeftMove(planner, goal[0], goal[1], goal[2], obstacles)) {
    case LeftMovePlanResult::kNoSolution:
      std::fprintf(stderr, "no solution\n%s\n", LeftMoveFailureText(goal[0], goal[1], goal[2], obstacles).c_str());
      return 1;
    case LeftMovePlanResult::kNoPath:
    case LeftMovePlanResult::kInterrupted:  // no poll is given
      std::fprintf(stderr, "no path\n%s\n", LeftMoveFailureText(goal[0], goal[1], goal[2], obstacles).c_str());
      return 2;
    case LeftMovePlanResult::kPlanned:
      break;
  }
  // In the order the arm is commanded: from the node next to the start to the goal end.
  for (std::size_t i = planner.m_n_result.size(); i-- > 0;) {
    // The loop tests i before lowering it, so three nodes print as 2, 1, 0 and an empty result
    // prints nothing, although the index is unsigned.
    const double* a = planner.m_n_result[i].pos.m_theta;
    std::printf("path %zu %.17g %.17g %.17g %.17g %.17g %.17g\n", i, a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  if (passOutPath != nullptr) {
    WriteFailure failure;
    // The path is already printed, so a failed write changes only the exit code.
    if (!WritePassFile(passOutPath, LeftMoveWaypoints(planner), right, &failure, inputs)) {
      std::fprintf(stderr, "kelvara-cli: cannot write %s: %s\n", passOutPath, failure.reason.c_str());
      return 1;
    }
  }
  return 0;
}
