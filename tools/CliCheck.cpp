/*
 * Checks a pass file from the command line and reports what it finds. The arguments fill one set
 * of check options, and the obstacle scene is loaded only after all of them are read, so their
 * order does not matter. The check then hands over its findings one by one for printing and fills
 * a summary, whose problem count decides the exit code.
 */
#include "Cli.h"

#include "ObstacleFile.h"
#include "ObstaclePoints.h"
#include "PassCheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads the value of option argv[i] into out; false (with the exit code in status) when it is
// missing, given twice or not a finite number of at least `least`.
bool OptionValue(int argc, char** argv, int& i, bool& seen, double least, double& out,
                 int& status) {
  // The name is copied before i moves on to the value, because the messages below still need it.
  const std::string name = argv[i];
  if (seen) {
    status = UsageError("check", name + " given twice");
    return false;
  }
  if (!OptionHasValues("check", argc, argv, i, 1, "a value", status)) return false;
  const char* text = argv[++i];
  double v = 0;
  // least itself is accepted, so a clearance of 0 passes while -0.1 does not. The value goes into
  // out only after this test, which leaves the caller's default untouched on failure.
  if (!ParseDouble(text, v) || !std::isfinite(v) || v < least) {
    status = UsageError("check", "bad " + name + " value '" + text + "'");
    return false;
  }
  out = v;
  seen = true;
  return true;
}

}  // namespace

int CliCheck(int argc, char** argv) {
  PassCheckOptions options;
  bool resolutionSeen = false, clearanceSeen = false, modelSeen = false;
  const char* path = nullptr;
  const char* obstaclesPath = nullptr;
  double meshSpacing = kDefaultMeshSpacing;
  bool meshSpacingSeen = false;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--resolution") == 0) {
      if (!OptionValue(argc, argv, i, resolutionSeen, kPassCheckMinResolutionDeg,
                       options.resolutionDeg, status))
        return status;
    } else if (std::strcmp(argv[i], "--obstacles") == 0) {
      if (obstaclesPath != nullptr) return UsageError("check", "--obstacles given twice");
      if (!OptionHasValues("check", argc, argv, i, 1, "a FILE", status)) return status;
      obstaclesPath = argv[++i];
    } else if (std::strcmp(argv[i], "--mesh-spacing") == 0) {
      if (!MeshSpacingOption("check", argc, argv, i, meshSpacingSeen, meshSpacing, status)) return status;
    } else if (std::strcmp(argv[i], "--model") == 0) {
      if (modelSeen) return UsageError("check", "--model given twice");
      if (!OptionHasValues("check", argc, argv, i, 1, "robot or planner", status)) return status;
      const std::string model = argv[++i];
      if (model == "robot")
        options.shapes = ArmShapes::kRobot;
      else if (model == "planner")
        options.shapes = ArmShapes::kPlanner;
      else
        return UsageError("check", "bad --model value '" + model + "' (robot or planner)");
      modelSeen = true;
    } else if (std::strcmp(argv[i], "--clearance") == 0) {
      if (!OptionValue(argc, argv, i, clearanceSeen, 0.0, options.clearanceMm, status))
        return status;
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      // Only two dashes mark an option here; an argument with a single dash falls through and is
      // taken as the pass file.
      return UsageError("check", std::string("unknown option ") + argv[i]);
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      return UsageError("check", std::string("unexpected argument ") + argv[i]);
    }
  }
  if (path == nullptr) return UsageError("check", "missing PASSFILE");
  // This has to wait for the end of the loop, since --mesh-spacing may come before --obstacles.
  if (!MeshSpacingHasAScene("check", meshSpacingSeen, obstaclesPath != nullptr, status)) return status;
  // The options keep a pointer to this scene, so it is declared at function level to outlive the
  // check. Without --obstacles the pointer is not set here.
  CObstaclePoints scene;
  if (obstaclesPath != nullptr) {
    if (!LoadObstaclesOption(obstaclesPath, scene, meshSpacing)) return kExitUsage;
    options.obstacles = &scene;
  }

  PassCheckSummary summary;
  std::string why;
  const bool opened = CheckPassFile(
      path, options,
      [](const PassCheckFinding& f) { std::printf("%s\n", FormatPassCheckFinding(f).c_str()); },
      summary, &why);
  if (!opened) {
    std::fprintf(stderr, "kelvara-cli: cannot open %s: %s\n", path, why.c_str());
    return 1;
  }
  std::printf("%s\n", FormatPassCheckSummary(summary).c_str());
  // Three outcomes can be told apart by the exit code: 0 for no problems, 2 for a file that was
  // read and has some, 1 for a file that could not be opened.
  return summary.problems == 0 ? 0 : 2;
}
