/*
 * Runs the simulated robot through a list of actions taken from the command line and reports where
 * the arms ended up and what they touched. The arguments become Action records first; then scenes
 * are loaded, output files are checked and the simulation is started, and only then are the
 * actions carried out in the order given. The simulation's settings and readings are static
 * members of CKelvaraSim, written before the start and read back after each action. Once the core
 * and the recorder exist, every return goes through one closing step that shuts the core down and
 * commits the record.
 */
#include "Cli.h"
#include "CliGoal.h"

#include "AtomicFile.h"
#include "Contacts.h"
#include "ForwardKinematics.h"
#include "HeadCamera.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "ObstaclePoints.h"
#include "TextFile.h"
#include "Trajectory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// One record serves all the kinds: goal belongs to Left and Right, file to Pass and move to Move.
// The fields that a kind does not use keep their defaults.
struct Action {
  enum Kind { Left, Right, Pass, Move } kind = Left;
  int goal[3] = {0, 0, 0};
  std::string file;
  CKelvaraCore::MoveOrder move;  // Move
};

// `--move ARM X Y Z [options]` or `--move both LX LY LZ RX RY RZ [options]` from argv[i]: the goal
// options of motion (per arm with both), --speed, --accel, --clearance and --other-may-move,
// up to the next argument that is none of them. False with a usage error in status.
bool ReadMove(int argc, char** argv, int& i, Action& act, int& status) {
  // Sets status and returns false in one go, so that each check below can end with a single
  // return.
  const auto fail = [&](const std::string& message) {
    status = UsageError("run", message);
    return false;
  };
  if (i + 1 >= argc) return fail("--move needs left, right or both");
  const std::string arm = argv[i + 1];
  bool left = true;
  const bool both = arm == "both";
  if (!both && !ParseArm(argv[i + 1], left)) return fail("--move needs left, right or both, not " + arm);
  // The test for both comes first because left keeps its initial true in that case and would
  // otherwise pick the left arm.
  act.move.arms = both ? CKelvaraCore::MoveOrder::Arms::kBoth
                  : left ? CKelvaraCore::MoveOrder::Arms::kLeft
                         : CKelvaraCore::MoveOrder::Arms::kRight;
  // Slot 0 holds the options of the only arm, whichever it is, or of the left arm with both; slot
  // 1 is filled for the right arm with both alone. The goals in act.move use the same numbering.
  GoalOptions options[2];
  const std::string prefixes[2] = {both ? "left-" : "", both ? "right-" : ""};
  bool speed = false, accel = false, clearance = false, samples = false;
  std::vector<const char*> numbers;
  for (i += 2; i < argc; ++i) {
    const std::string a = argv[i];
    std::string error;
    // A true result means that the option was recognised, not that its value was good: a bad value
    // shows in error. The right arm's prefix is tried only when the first call did not know the
    // option.
    if (ReadGoalOption(argc, argv, i, prefixes[0], options[0], error) ||
        (both && ReadGoalOption(argc, argv, i, prefixes[1], options[1], error))) {
      if (!error.empty()) return fail("--move: " + error);
    } else if (a == "--speed" || a == "--accel" || a == "--clearance") {
      bool& given = a == "--speed" ? speed : a == "--accel" ? accel : clearance;
      double& target = a == "--speed"   ? act.move.limits.velocity
                       : a == "--accel" ? act.move.limits.acceleration
                                        : act.move.clearanceMm;
      // The ranges are 0.001 to 3 for speed, 0.001 to 100 for acceleration and 0 to 1000 for
      // clearance, so a speed of zero is refused while a clearance of zero is accepted.
      const double least = a == "--clearance" ? 0.0 : 1e-3, most = a == "--speed" ? 3.0 : a == "--accel" ? 100.0 : 1000.0;
      if (given) return fail("--move: " + a + " given twice");
      // The range test is written as a negation so that NaN, for which both comparisons are false,
      // is refused as well.
      if (i + 1 >= argc || !ParseDouble(argv[i + 1], target) || !(target >= least && target <= most)) {
        char range[64];
        std::snprintf(range, sizeof range, " (%g to %g)", least, most);
        return fail("--move: bad " + a.substr(2) + " " + (i + 1 < argc ? argv[i + 1] : "") + range);
      }
      given = true;
      ++i;
    } else if (a == "--samples") {
      std::string why;
      if (samples) return fail("--move: --samples given twice");
      if (i + 1 >= argc || !ParseSamples(argv[i + 1], act.move.maxSamples, why))
        return fail("--move: " + (i + 1 < argc ? why : std::string("--samples needs N")));
      samples = true;
      ++i;
    } else if (a == "--other-may-move" && !both) {
      // With both, this option is not taken here: it ends the move's arguments, and CliRun then
      // refuses it as unknown.
      if (act.move.otherMayMove) return fail("--move: --other-may-move given twice");
      act.move.otherMayMove = true;
    } else if (a.rfind("--", 0) != 0) {
      // A single dash does not make an option, so -250 lands here. The text is converted only
      // after the loop, because an option that follows the numbers can still change how many are
      // expected.
      numbers.push_back(argv[i]);
    } else {
      // An option that is not the move's own ends it without an error. For example, --pass after
      // the coordinates starts the next action in CliRun.
      break;
    }
  }
  --i;  // the last argument read
  const int arms = both ? 2 : 1;
  // An arm whose options set to needs no coordinates, the others need three each. With both arms
  // and to set for the left one, three numbers are expected, and they go to the right arm.
  std::size_t expected = 0;
  for (int k = 0; k < arms; ++k) {
    std::string error;
    if (!GoalOptionsFit(options[k], prefixes[k], error)) return fail("--move: " + error);
    if (both && options[k].line) return fail("--move: --" + prefixes[k] + "line is for one arm");
    expected += options[k].to ? 0 : 3;
  }
  if (act.move.otherMayMove && options[0].line) return fail("--move: --other-may-move: a straight line moves one arm");
  if (numbers.size() != expected)
    return fail(numbers.size() < expected ? (both ? "--move both needs LX LY LZ RX RY RZ" : "--move needs ARM X Y Z")
                                          : std::string("--move: unexpected argument ") + numbers[expected]);
  // Runs on across the arms: with both and no to, the left arm takes numbers 0 to 2 and the right
  // arm 3 to 5. The count check above keeps the index within the list.
  std::size_t next = 0;
  for (int k = 0; k < arms; ++k) {
    double position[3] = {};
    // Coordinates must be finite and at most 1e7 in size. When to is set, position stays at zero
    // and no number is used up.
    if (!options[k].to)
      for (int c = 0; c < 3; ++c, ++next)
        if (!ParseDouble(numbers[next], position[c]) || !std::isfinite(position[c]) || std::fabs(position[c]) > 1e7)
          return fail(std::string("--move: bad goal coordinate ") + numbers[next]);
    act.move.goal[k] = GoalFromOptions(options[k], position);
  }
  return true;
}

// Prints both arms' joint angles in degrees and the hand positions that follow from them. The
// hands are computed from the angles just printed rather than from a second reading, so the two
// lines agree even if the simulation moves on in between.
void PrintReadings() {
  const double pi = std::acos(-1.0);
  float qL[6], qR[6], hL[6], hR[6];
  std::printf("joints L");
  for (int j = 0; j < 6; ++j) {
    const double a = CKelvaraSim::m_JointAngleL[j];
    qL[j] = static_cast<float>(a);
    std::printf(" %.3f", a * 180 / pi);
  }
  std::printf(" R");
  for (int j = 0; j < 6; ++j) {
    const double a = CKelvaraSim::m_JointAngleR[j];
    qR[j] = static_cast<float>(a);
    std::printf(" %.3f", a * 180 / pi);
  }
  std::printf("\n");
  HandPoseInRobotFrame(true, qL, hL);
  HandPoseInRobotFrame(false, qR, hR);
  // Each hand pose has six values; only the first three, the position, are printed.
  std::printf("hand L %.1f %.1f %.1f R %.1f %.1f %.1f\n", hL[0], hL[1], hL[2], hR[0], hR[1], hR[2]);
}

}  // namespace

// Returns 0 on success, 1 when the start, the capture or the record fails, 2 when an action
// failed, 3 when the robot did not get ready or settle, and 4 for a contact under
// --fail-on-contact. Mistakes in the arguments return the usage error's code before the simulation
// exists.
int CliRun(int argc, char** argv) {
  bool gui = false, manual = false, slow = false, realtime = false, settle = false, hold = false;
  bool keepGoing = false, failOnContact = false;
  double step = 0.01;
  // Optional rather than a plain number, because every 32-bit value, 0 included, is a seed that
  // can be asked for.
  std::optional<std::uint32_t> seed;
  std::vector<Action> actions;
  const char* recordPath = nullptr;
  std::uint32_t recordEvery = 1;
  bool recordEveryGiven = false;
  const char* obstaclesPath = nullptr;
  const char* capturePath = nullptr;
  const char* planObstaclesPath = nullptr;
  double meshSpacing = kDefaultMeshSpacing;
  bool meshSpacingSeen = false;

  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The option's values are there and none of them is an option itself.
    auto has = [&](int n, const char* what) { return OptionHasValues("run", argc, argv, i, n, what, status); };
    if (std::strcmp(a, "--gui") == 0) {
      gui = true;
    } else if (std::strcmp(a, "--realtime") == 0) {
      realtime = true;
    } else if (std::strcmp(a, "--settle") == 0) {
      settle = true;
    } else if (std::strcmp(a, "--hold") == 0) {
      hold = true;
    } else if (std::strcmp(a, "--keep-going") == 0) {
      keepGoing = true;
    } else if (std::strcmp(a, "--fail-on-contact") == 0) {
      failOnContact = true;
    } else if (std::strcmp(a, "--manual") == 0) {
      manual = true;
    } else if (std::strcmp(a, "--slow") == 0) {
      slow = true;
    } else if (std::strcmp(a, "--step") == 0) {
      char range[96];
      std::snprintf(range, sizeof range, "a number of seconds in [%g, %g]", kShortestStep, kLongestStep);
      if (!has(1, range)) return status;
      if (!ParseDouble(argv[i + 1], step) || !StepIsUsable(step))
        return UsageError("run", std::string("--step needs ") + range);
      // The has helper leaves i on the option, so each branch that takes values has to step over
      // them itself; otherwise the loop would read a value as the next argument.
      ++i;
    } else if (std::strcmp(a, "--seed") == 0) {
      std::uint32_t s;
      if (!has(1, "a 32-bit unsigned number")) return status;
      if (!ParseU32(argv[i + 1], s)) return UsageError("run", "--seed needs a 32-bit unsigned number");
      seed = s;
      ++i;
    } else if (std::strcmp(a, "--record") == 0) {
      if (!has(1, "a FILE")) return status;
      if (argv[i + 1][0] == '\0') return UsageError("run", "--record needs a FILE");
      recordPath = argv[++i];
    } else if (std::strcmp(a, "--record-every") == 0) {
      if (!has(1, "a whole number of steps, at least 1")) return status;
      if (!ParseU32(argv[i + 1], recordEvery) || recordEvery == 0)
        return UsageError("run", "--record-every needs a whole number of steps, at least 1");
      recordEveryGiven = true;
      ++i;
    } else if (std::strcmp(a, "--mesh-spacing") == 0) {
      if (!MeshSpacingOption("run", argc, argv, i, meshSpacingSeen, meshSpacing, status)) return status;
    } else if (std::strcmp(a, "--obstacles") == 0) {
      if (obstaclesPath != nullptr) return UsageError("run", "--obstacles given twice");
      if (!has(1, "a FILE")) return status;
      if (argv[i + 1][0] == '\0') return UsageError("run", "--obstacles needs a FILE");
      obstaclesPath = argv[++i];
    } else if (std::strcmp(a, "--plan-obstacles") == 0) {
      if (planObstaclesPath != nullptr) return UsageError("run", "--plan-obstacles given twice");
      if (!has(1, "a FILE")) return status;
      if (argv[i + 1][0] == '\0') return UsageError("run", "--plan-obstacles needs a FILE");
      planObstaclesPath = argv[++i];
    } else if (std::strcmp(a, "--capture") == 0) {
      if (capturePath != nullptr) return UsageError("run", "--capture given twice");
      if (!has(1, "a FILE")) return status;
      if (argv[i + 1][0] == '\0') return UsageError("run", "--capture needs a FILE");
      capturePath = argv[++i];
    } else if (std::strcmp(a, "--left") == 0 || std::strcmp(a, "--right") == 0) {
      Action act;
      act.kind = a[2] == 'l' ? Action::Left : Action::Right;
      if (!has(3, "X Y Z") || !ParseGoal("run", argv + i + 1, act.goal, status)) return status;
      actions.push_back(act);
      i += 3;
    } else if (std::strcmp(a, "--move") == 0) {
      Action act;
      act.kind = Action::Move;
      // ReadMove leaves i on the last argument that belongs to the move, and the loop's own
      // increment goes on from there.
      if (!ReadMove(argc, argv, i, act, status)) return status;
      actions.push_back(act);
    } else if (std::strcmp(a, "--pass") == 0) {
      if (!has(1, "a FILE")) return status;
      Action act;
      act.kind = Action::Pass;
      // The name is only stored here. A file that cannot be opened shows up when the playback's
      // turn comes, as a failed action and not as a usage error.
      act.file = argv[++i];
      actions.push_back(act);
    } else {
      return UsageError("run", std::string("unknown argument: ") + a);
    }
  }
  // In manual mode the servo follows the jog velocities, not the targets:
  // every move would report arrival without the arm having moved.
  if (manual && !actions.empty())
    return UsageError("run", "--manual takes no actions: in manual mode the arms follow the jog "
                             "velocities, not the targets");
  if (manual && settle)
    return UsageError("run", "--manual takes no --settle: in manual mode the arms follow the jog "
                             "velocities and never go to the Start targets");
  if (recordEveryGiven && recordPath == nullptr) return UsageError("run", "--record-every needs --record FILE");
  if (hold && !gui) return UsageError("run", "--hold keeps the viewer's window open after the run: it needs --gui");

  if (!MeshSpacingHasAScene("run", meshSpacingSeen, obstaclesPath != nullptr || planObstaclesPath != nullptr, status))
    return status;
  // Declared before sim and core, and so destroyed after them: the core and the move orders are
  // given pointers to these objects.
  CObstaclePoints scene, planScene;
  if (obstaclesPath != nullptr && !LoadObstaclesOption(obstaclesPath, scene, meshSpacing)) return kExitUsage;
  if (planObstaclesPath != nullptr && !LoadObstaclesOption(planObstaclesPath, planScene, meshSpacing))
    return kExitUsage;

  // The record goes to a temporary file beside its target as the run goes,
  // and replaces the target when the run ends, however it ends. It must not
  // replace a file the run reads.
  std::vector<std::string> inputs = {"RobotParam.txt", "depth1.txt"};
  if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
  if (planObstaclesPath != nullptr) inputs.push_back(planObstaclesPath);
  for (const Action& act : actions)
    if (act.kind == Action::Pass) inputs.push_back(act.file);
  // The capture may replace depth1.txt: Start has read it by then, and the next Start reads the capture.
  std::vector<std::string> captureInputs = inputs;
  std::erase(captureInputs, std::string("depth1.txt"));
  if (capturePath != nullptr && !CheckOutputsOption("run", {capturePath, recordPath}, captureInputs, status))
    return status;
  CAtomicFile record;
  if (recordPath != nullptr) {
    WriteFailure failure;
    // Opened before the simulation is created, so a record that cannot be written ends the run
    // before the robot moves.
    if (!record.Open(recordPath, inputs, &failure))
      return UsageError("run", std::string("cannot create the record file ") + recordPath + ": " + failure.reason);
  }

  CKelvaraSim sim;
  CKelvaraCore core(sim, gui || realtime ? CKelvaraCore::Clock::RealTime : CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_Stop = true;
  CKelvaraSim::m_GUI = gui;
  CKelvaraSim::m_StepSize = step;
  // Only this scene is handed to the core. The points of --plan-obstacles go no further than the
  // planner, through the move orders below.
  if (obstaclesPath != nullptr) core.SetScene(&scene);
  // Kept outside the action loop, so the Left, Right and Pass actions all work on the same two
  // lists for the whole run.
  PoseList poseListL, poseListR;
  std::optional<CTrajectoryRecorder> recorder;
  if (record.File() != nullptr) {
    recorder.emplace(recordEvery, record.File(), false);
    recorder->Attach();
  }
  // The record is committed on every way out; a write that failed on the way
  // leaves the target as it was and is reported then.
  auto finish = [&](int code) {
    // The order matters: the core is shut down first, then the recorder is detached, and only then
    // is the file committed or discarded.
    core.Shutdown();
    if (recorder) {
      recorder->Detach();
      // Both values are fetched before reset destroys the recorder that holds them.
      const bool failed = recorder->WriteFailed();
      const int writeError = recorder->WriteErrorNumber();
      recorder.reset();
      WriteFailure failure;
      if (failed) {
        record.Discard();
        failure.reason = std::strerror(writeError);
      }
      if (failed || !record.Commit(&failure)) {
        std::fprintf(stderr, "kelvara-cli: write error: %s: %s\n", recordPath, failure.reason.c_str());
        // Replaces the code passed in: a run that would have returned 2 for a failed action
        // returns 1 if its record is lost too.
        return 1;
      }
    }
    return code;
  };

  // Start says what it misses in the panel's words; the reason and what the run does about it
  // follow in English.
  std::string robotParamWhy;
  // Opened and closed again just to learn the reason when it cannot be read; an empty reason
  // counts as readable.
  if (std::FILE* f = OpenRegularFile("RobotParam.txt", "r", &robotParamWhy)) std::fclose(f);
  const bool robotParamRead = robotParamWhy.empty();
  const bool started = core.Start(manual);
  // Standard output is flushed so that whatever Start printed there comes ahead of the
  // explanations on standard error.
  std::fflush(stdout);
  if (!robotParamRead)
    std::fprintf(stderr,
                 "kelvara-cli: cannot read RobotParam.txt in the current directory (%s): the run goes on without "
                 "it, as the panel's Start does (the simulated robot does not use its positions)\n",
                 robotParamWhy.c_str());
  if (!started) {
    std::string why;
    // Tells two causes apart after the fact: if the file opens, its content was the trouble and
    // the core's own error is shown; if not, the reason for the failed open is.
    if (std::FILE* f = OpenRegularFile("depth1.txt", "r", &why)) std::fclose(f);
    if (why.empty())
      std::fprintf(stderr, "kelvara-cli: depth1.txt in the current directory is not a depth image Start reads (%s): "
                   "Start gives up, as the panel's does, and the run ends (exit 1)\n", core.StartError().c_str());
    else
      std::fprintf(stderr, "kelvara-cli: cannot read depth1.txt in the current directory (%s): Start gives up, as the "
                   "panel's does, and the run ends (exit 1)\n", why.c_str());
    return finish(1);
  }
  if (!core.WaitReady(60)) {
    std::fprintf(stderr, "not ready\n");
    return finish(3);
  }
  std::printf("ready\n");
  if (core.GridCubes() >= 0) std::printf("depth1.txt: %d cubes where the camera saw something\n", core.GridCubes());
  if (settle) {
    if (!core.WaitSettled()) {
      std::fprintf(stderr, "not settled\n");
      return finish(3);
    }
    std::printf("settled\n");
  }
  // Taken after the optional settling and before the first action, so the image shows the robot
  // before any action has moved it.
  if (capturePath != nullptr) {
    std::string why, error;
    cv::Vec3d position;
    // The camera's position comes from RobotParam.txt, so a file that Start can do without is
    // required here, and its absence ends the run with 1.
    if (!HeadCameraPosition("RobotParam.txt", position, why)) {
      std::fprintf(stderr, "kelvara-cli: %s\n", why.c_str());
      return finish(1);
    }
    const DepthCamera camera = MakeDepthCamera(position);
    DepthFrame frame;
    WriteFailure failure;
    if (!CaptureEngineDepth(camera, frame, error)) {
      std::fprintf(stderr, "kelvara-cli: %s\n", error.c_str());
      return finish(1);
    }
    if (!WriteDepthFile(capturePath, frame, captureInputs, &failure)) {
      std::fprintf(stderr, "kelvara-cli: write error: %s: %s\n", capturePath, failure.reason.c_str());
      return finish(1);
    }
    std::printf("captured %s\n", capturePath);
  }

  bool failed = false;
  std::size_t done = 0;
  for (const Action& act : actions) {
    // The robot holds where the failed action left it; the rest would start from a place
    // nobody planned for.
    if (failed && !keepGoing) break;
    // Counts the actions begun, the failed one included. If the second of five fails, the next
    // pass leaves the loop with done at 2, and the message below names action 2 and the 3 after
    // it. With --keep-going, done reaches the full count and that message is not printed.
    ++done;
    if (act.kind == Action::Pass) {
      std::string why;
      switch (core.PlayPass(act.file, slow, poseListL, poseListR, &why)) {
        case CKelvaraCore::PlayResult::Played: break;
        case CKelvaraCore::PlayResult::CannotOpen:
          std::fprintf(stderr, "cannot open %s: %s\n", act.file.c_str(), why.c_str());
          failed = true;
          break;
        case CKelvaraCore::PlayResult::TooLong: failed = true; break;
        case CKelvaraCore::PlayResult::Interrupted:
          std::fprintf(stderr, "run ended\n");
          failed = true;
          break;
      }
    } else if (act.kind == Action::Move) {
      CKelvaraCore::MoveOrder order = act.move;
      // With --seed, each --move gets the same number; without it, the current time is used.
      order.seed = seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr));
      // The planner's own obstacles win over the scene. With --obstacles alone, the moves are
      // planned around the same points that the core was given.
      order.obstacles = planObstaclesPath != nullptr ? &planScene : obstaclesPath != nullptr ? &scene : nullptr;
      CKelvaraCore::MoveOutcome outcome;
      switch (core.MoveTo(order, outcome)) {
        case CKelvaraCore::MoveResult::Done: break;
        case CKelvaraCore::MoveResult::NoSolution:
        case CKelvaraCore::MoveResult::NoPath: {
          const bool left = outcome.FailedArmLeft(order.arms != CKelvaraCore::MoveOrder::Arms::kRight);
          std::fprintf(stderr, "%s\n%s\n", outcome.Status().NoSolution() ? "no solution" : "no path",
                       MotionFailureText(outcome.Status(), left).c_str());
          failed = true;
          break;
        }
        case CKelvaraCore::MoveResult::Interrupted:
        case CKelvaraCore::MoveResult::Busy: std::fprintf(stderr, "run ended\n"); failed = true; break;
      }
    } else {
      // The seed goes to the left arm only, as a pointer that is null without --seed; MoveRight
      // takes none.
      const auto result =
          act.kind == Action::Left
              ? core.MoveLeft(act.goal[0], act.goal[1], act.goal[2], poseListL, seed ? &*seed : nullptr)
              : core.MoveRight(act.goal[0], act.goal[1], act.goal[2], poseListR);
      switch (result) {
        case CKelvaraCore::MoveResult::Done: break;
        case CKelvaraCore::MoveResult::NoSolution:
        case CKelvaraCore::MoveResult::NoPath: {
          // The failure's line, then why (the left Move plans around the built-in points).
          const std::string why = act.kind == Action::Left
                                      ? LeftMoveFailureText(act.goal[0], act.goal[1], act.goal[2])
                                      : "the goal has no inverse kinematics solution for the right arm";
          std::fprintf(stderr, "%s\n%s\n", result == CKelvaraCore::MoveResult::NoPath ? "no path" : "no solution",
                       why.c_str());
          failed = true;
          break;
        }
        case CKelvaraCore::MoveResult::Interrupted:
        case CKelvaraCore::MoveResult::Busy: std::fprintf(stderr, "run ended\n"); failed = true; break;
      }
    }
    // Printed after a failed action as well, which shows where the arms were left.
    PrintReadings();
  }
  if (done < actions.size())
    std::fprintf(stderr, "kelvara-cli: run: action %zu failed: the %zu after it were not carried out (--keep-going carries them out)\n",
                 done, actions.size() - done);
  std::printf("simulated %.3f s in %llu steps\n", CKelvaraSim::m_SimTime.load(),
              static_cast<unsigned long long>(CKelvaraSim::m_StepCount.load()));
  // The engine's contacts, for the runs that use a scene or safe motions (the Moves' and the
  // playback's runs print what they always have).
  bool moves = false;
  for (const Action& act : actions) moves = moves || act.kind == Action::Move;
  bool touched = false;
  if (obstaclesPath != nullptr || moves || failOnContact) {
    // Read before the hold and the stop, so a contact made while the window is kept open does not
    // change the exit code.
    const ContactReport contacts = CurrentContacts();
    touched = contacts.any;
    std::printf("contacts: %llu robot-scene, %llu arm-arm\n", static_cast<unsigned long long>(contacts.robotScene),
                static_cast<unsigned long long>(contacts.armArm));
    if (contacts.any)
      std::printf("first contact at %.3f s: %s\n", contacts.firstTime, FirstContactText(contacts).c_str());
  }

  if (hold) {
    std::fflush(stdout);
    // The viewer may be missing even with --gui; waiting is then skipped and the run ends
    // normally.
    if (CKelvaraSim::m_ViewerOpen) {
      std::printf("holding the final pose until the viewer's window is closed\n");
      std::fflush(stdout);
      core.WaitViewerClosed();
    } else {
      std::fprintf(stderr, "kelvara-cli: --hold: no viewer window to keep open (the run went on without the viewer)\n");
    }
  }
  core.Stop();
  // A failed action outranks a contact: when both happened, the code is 2 and the contact message
  // is not printed.
  if (failed) return finish(2);
  if (failOnContact && touched) {
    std::fprintf(stderr, "kelvara-cli: run: the robot touched something (--fail-on-contact)\n");
    return finish(4);
  }
  return finish(0);
}
