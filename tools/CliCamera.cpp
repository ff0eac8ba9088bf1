// kelvara-cli camera: what the head's depth camera sees of the robot in a posture among obstacles.
#include "Cli.h"

#include "HeadCamera.h"
#include "MotionPlanner.h"
#include "NumberText.h"
#include "ObstacleFile.h"
#include "ObstaclePoints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The second character is read only when the first is a dash, so an empty argument is handled too,
// and a negative number such as "-15" does not count as an option.
bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] == '-'; }

// `count` numbers after an option, each within [least, most]; false with a usage message.
bool OptionNumbers(int argc, char** argv, int& i, int count, double least, double most, double* values,
                   std::string& error) {
  const std::string option = argv[i];
  // The last value sits at argv[i + count], so that index must stay below argc: with argc 5 and i
  // 3, two values would reach argv[5] and are refused.
  if (i + count >= argc) {
    error = option + (count == 1 ? " needs a value" : " needs " + std::to_string(count) + " values");
    return false;
  }
  for (int k = 0; k < count; ++k) {
    const char* text = argv[i + 1 + k];
    // The range test is negated so that a NaN, for which both comparisons are false, is refused
    // along with numbers outside the limits; the limits themselves are accepted.
    if (!ParseDouble(text, values[k]) || !(values[k] >= least && values[k] <= most)) {
      error = option + ": " + text + " is not a number from " + FormatNumber(least, 10) + " to " +
              FormatNumber(most, 10);
      return false;
    }
  }
  // i moves only once all the values are good, and stops on the last of them because the caller's
  // loop adds one more.
  i += count;
  return true;
}

// Takes the argument after an option as its file name. The pointer doubles as the "already given"
// mark, so it must start as null; it points into argv, and nothing is opened here.
bool OptionFile(int argc, char** argv, int& i, const char*& file, std::string& error) {
  const std::string option = argv[i];
  if (file != nullptr) {
    error = option + " given twice";
    return false;
  }
  if (i + 1 >= argc || IsOption(argv[i + 1])) {
    error = option + " needs a FILE";
    return false;
  }
  file = argv[++i];
  return true;
}

}  // namespace

// Works in stages: options, output check, world, camera position, capture, counts, files. Nothing
// is captured or written until the whole command line has been accepted. Returns 0 on success, 1
// when the camera position, the capture or a write fails, and a usage status for a bad command
// line or scene.
int CliCamera(int argc, char** argv) {
  const char* name = argv[0];
  const char *obstaclesPath = nullptr, *outPath = nullptr, *pngPath = nullptr, *pointsPath = nullptr,
             *paramPath = nullptr, *viewPath = nullptr;
  double left[6], right[6];
  // An arm without its --left or --right option keeps this start posture, so the capture has six
  // angles for both arms in either case.
  const JointVector readyLeft = StartTarget(true), readyRight = StartTarget(false);
  std::copy(readyLeft.begin(), readyLeft.end(), left);
  std::copy(readyRight.begin(), readyRight.end(), right);
  bool leftGiven = false, rightGiven = false;
  double width = kCameraWidth, height = kCameraHeight, fov = kCameraFovDeg, tilt = kCameraTiltDeg;
  double nearMm = kCameraNearMm, farMm = kCameraFarMm, noise = 0, seed = 1;
  double meshSpacing = kDefaultMeshSpacing;
  bool meshSpacingSeen = false;
  int status = 0;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool ok = true;
    if (arg == "--obstacles") {
      ok = OptionFile(argc, argv, i, obstaclesPath, error);
    } else if (arg == "--mesh-spacing") {
      if (!MeshSpacingOption(name, argc, argv, i, meshSpacingSeen, meshSpacing, status)) return status;
    } else if (arg == "-o") {
      ok = OptionFile(argc, argv, i, outPath, error);
    } else if (arg == "--png") {
      ok = OptionFile(argc, argv, i, pngPath, error);
    } else if (arg == "--view") {
      ok = OptionFile(argc, argv, i, viewPath, error);
    } else if (arg == "--points") {
      ok = OptionFile(argc, argv, i, pointsPath, error);
    } else if (arg == "--param") {
      ok = OptionFile(argc, argv, i, paramPath, error);
    } else if (arg == "--left" || arg == "--right") {
      bool& given = arg == "--left" ? leftGiven : rightGiven;
      if (given) return UsageError(name, arg + " given twice");
      given = true;
      ok = ParseSixAngles(argc, argv, i, arg == "--left" ? left : right, error);
    } else if (arg == "--size") {
      double size[2];
      ok = OptionNumbers(argc, argv, i, 2, 1, 4096, size, error);
      width = size[0];
      height = size[1];
      // A size such as 640.5 lies within the range but is refused here, because the cast to int
      // further down would silently drop the fraction.
      if (ok && (width != std::floor(width) || height != std::floor(height))) {
        error = "--size takes whole numbers of pixels";
        ok = false;
      }
    } else if (arg == "--fov") {
      ok = OptionNumbers(argc, argv, i, 1, 1, 170, &fov, error);
    } else if (arg == "--tilt") {
      ok = OptionNumbers(argc, argv, i, 1, -90, 90, &tilt, error);
    } else if (arg == "--range") {
      double range[2];
      ok = OptionNumbers(argc, argv, i, 2, 0, 1e6, range, error);
      nearMm = range[0];
      farMm = range[1];
      // Equal ranges are refused as well, since 500 500 would leave no depth between them.
      if (ok && !(nearMm < farMm)) {
        error = "--range: the near range must be below the far range";
        ok = false;
      }
    } else if (arg == "--noise") {
      ok = OptionNumbers(argc, argv, i, 1, 0, 1000, &noise, error);
    } else if (arg == "--seed") {
      // The upper limit is the largest 32-bit unsigned number; a double holds every whole number
      // up to it exactly, so the later cast to an integer loses nothing.
      ok = OptionNumbers(argc, argv, i, 1, 0, 4294967295.0, &seed, error);
      if (ok && seed != std::floor(seed)) {
        error = "--seed takes a whole number";
        ok = false;
      }
    } else if (IsOption(argv[i])) {
      return UsageError(name, "unknown option " + arg);
    } else {
      return UsageError(name, "unexpected argument '" + arg + "'");
    }
    if (!ok) return UsageError(name, error);
  }
  if (outPath == nullptr) return UsageError(name, "-o FILE is needed: the depth file to write (depth1.txt)");
  std::vector<std::string> inputs;
  if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
  // The parameter file counts as an input even under its default name, so the output check and
  // each writer below know of it.
  const std::string param = paramPath != nullptr ? paramPath : "RobotParam.txt";
  inputs.push_back(param);
  if (!CheckOutputsOption(name, {outPath, pngPath, viewPath, pointsPath}, inputs, status)) return status;

  // The world: the scene's boxes as the run puts them into it, or the built-in cubes.
  if (!MeshSpacingHasAScene(name, meshSpacingSeen, obstaclesPath != nullptr, status)) return status;
  CObstaclePoints scene;
  if (obstaclesPath != nullptr && !LoadObstaclesOption(obstaclesPath, scene, meshSpacing)) return kExitUsage;
  const std::vector<SceneBox> boxes = WorldBoxes(obstaclesPath != nullptr ? &scene : nullptr);

  std::string why;
  cv::Vec3d position;
  if (!HeadCameraPosition(param, position, why)) {
    std::fprintf(stderr, "kelvara-cli: %s\n", why.c_str());
    return 1;
  }
  // The position was found, so a text in why is only a remark here: it goes to stderr and the run
  // continues.
  if (!why.empty()) std::fprintf(stderr, "kelvara-cli: %s\n", why.c_str());
  DepthCamera camera = MakeDepthCamera(position, static_cast<int>(width), static_cast<int>(height), fov, tilt);
  camera.nearMm = nearMm;
  camera.farMm = farMm;
  camera.noiseMm = noise;
  camera.seed = static_cast<std::uint64_t>(seed);
  DepthFrame frame;
  if (!CapturePostureDepth(camera, left, right, boxes, frame, error)) {
    std::fprintf(stderr, "kelvara-cli: %s\n", error.c_str());
    return 1;
  }

  // What the camera saw: the robot itself, the floor, and what is left, the obstacles.
  const std::vector<cv::Vec3d> points = DepthPoints(frame.camera, frame.depth.data());
  const RobotPointFilter robot(frame.left, frame.right);
  std::size_t onRobot = 0, onFloor = 0;
  for (const cv::Vec3d& p : points) {
    // The floor test comes first, so a point lower than 1 counts as floor even where it might
    // belong to the robot. Each point is counted once at most, which lets the obstacle count below
    // be what remains: 1000 returns with 300 on the robot and 500 on the floor leave 200.
    if (p[2] < 1.0)
      ++onFloor;
    else if (robot.IsRobot(p))
      ++onRobot;
  }
  std::printf("camera at %s %s %s mm, tilt %s deg, %d x %d pixels, fx %s\n", FormatNumber(position[0], 6).c_str(),
              FormatNumber(position[1], 6).c_str(), FormatNumber(position[2], 6).c_str(),
              FormatNumber(tilt, 6).c_str(), camera.width, camera.height, FormatNumber(camera.fx, 6).c_str());
  std::printf("returns %zu: %zu on the robot, %zu on the floor, %zu on obstacles\n", points.size(), onRobot, onFloor,
              points.size() - onRobot - onFloor);

  // Returns the exit code as well as printing, so that each failed write below can report and
  // leave in one statement.
  auto failed = [](const char* path, const WriteFailure& failure) {
    std::fprintf(stderr, "kelvara-cli: write error: %s: %s\n", path, failure.reason.c_str());
    return 1;
  };
  WriteFailure failure;
  // The files are written one after another, so when a later one fails, those before it stay on
  // disk and the counts are already printed.
  if (!WriteDepthFile(outPath, frame, inputs, &failure)) return failed(outPath, failure);
  std::size_t beyond = 0;
  if (pngPath != nullptr && !WriteDepthPng(pngPath, frame, inputs, &failure, &beyond)) return failed(pngPath, failure);
  // beyond leaves zero only through the PNG writer, which runs only with a path, so pngPath is not
  // null in this message.
  if (beyond > 0)
    std::fprintf(stderr, "kelvara-cli: %s: %zu return(s) farther than %.0f mm, more than a 16-bit PNG holds, written as "
                 "0 (no return); the depth file -o holds them\n", pngPath, beyond, kDepthPngMostMm);
  if (viewPath != nullptr && !WriteDepthPng(viewPath, frame, inputs, &failure, nullptr, true))
    return failed(viewPath, failure);
  if (pointsPath != nullptr) {
    // These points come from the frame by a call of their own, so the number printed is that of
    // the points file and need not equal the returns above.
    const std::vector<cv::Vec3d> seen = FramePoints(frame, true, true);
    if (!WritePointsFile(pointsPath, seen, inputs, &failure)) return failed(pointsPath, failure);
    std::printf("points %zu written to %s\n", seen.size(), pointsPath);
  }
  return 0;
}
