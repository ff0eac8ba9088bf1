#include "Cli.h"

#include "AtomicFile.h"
#include "Contacts.h"
#include "ForwardKinematics.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "LeftMovePlan.h"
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

struct Action {
  enum Kind { Left, Right, Pass, Move } kind = Left;
  int goal[3] = {0, 0, 0};
  std::string file;
  bool leftArm = true;          // Move
  double target[3] = {0, 0, 0};  // Move: mm, decimals allowed
};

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
  std::printf("hand L %.1f %.1f %.1f R %.1f %.1f %.1f\n", hL[0], hL[1], hL[2], hR[0], hR[1], hR[2]);
}

}  // namespace

int CliRun(int argc, char** argv) {
  bool gui = false, manual = false, slow = false, realtime = false, settle = false, hold = false;
  double step = 0.01;
  std::optional<std::uint32_t> seed;
  std::vector<Action> actions;
  const char* recordPath = nullptr;
  std::uint32_t recordEvery = 1;
  bool recordEveryGiven = false;
  const char* obstaclesPath = nullptr;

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
    } else if (std::strcmp(a, "--obstacles") == 0) {
      if (obstaclesPath != nullptr) return UsageError("run", "--obstacles given twice");
      if (!has(1, "a FILE")) return status;
      if (argv[i + 1][0] == '\0') return UsageError("run", "--obstacles needs a FILE");
      obstaclesPath = argv[++i];
    } else if (std::strcmp(a, "--left") == 0 || std::strcmp(a, "--right") == 0) {
      Action act;
      act.kind = a[2] == 'l' ? Action::Left : Action::Right;
      if (!has(3, "X Y Z") || !ParseGoal("run", argv + i + 1, act.goal, status)) return status;
      actions.push_back(act);
      i += 3;
    } else if (std::strcmp(a, "--move") == 0) {
      Action act;
      act.kind = Action::Move;
      if (!has(4, "ARM X Y Z")) return status;
      if (!ParseArm(argv[i + 1], act.leftArm))
        return UsageError("run", std::string("--move needs left or right, not ") + argv[i + 1]);
      for (int k = 0; k < 3; ++k)
        if (!ParseDouble(argv[i + 2 + k], act.target[k]) || !std::isfinite(act.target[k]) ||
            std::fabs(act.target[k]) > 1e7)
          return UsageError("run", std::string("--move: bad goal coordinate ") + argv[i + 2 + k]);
      actions.push_back(act);
      i += 4;
    } else if (std::strcmp(a, "--pass") == 0) {
      if (!has(1, "a FILE")) return status;
      Action act;
      act.kind = Action::Pass;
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

  CObstaclePoints scene;
  if (obstaclesPath != nullptr && !LoadObstaclesOption(obstaclesPath, scene)) return kExitUsage;

  // The record goes to a temporary file beside its target as the run goes,
  // and replaces the target when the run ends, however it ends. It must not
  // replace a file the run reads.
  CAtomicFile record;
  if (recordPath != nullptr) {
    std::vector<std::string> inputs = {"RobotParam.txt", "depth1.txt"};
    if (obstaclesPath != nullptr) inputs.push_back(obstaclesPath);
    for (const Action& act : actions)
      if (act.kind == Action::Pass) inputs.push_back(act.file);
    WriteFailure failure;
    if (!record.Open(recordPath, inputs, &failure))
      return UsageError("run", std::string("cannot create the record file ") + recordPath + ": " + failure.reason);
  }

  CKelvaraSim sim;
  CKelvaraCore core(sim, gui || realtime ? CKelvaraCore::Clock::RealTime : CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_Stop = true;
  CKelvaraSim::m_GUI = gui;
  CKelvaraSim::m_StepSize = step;
  if (obstaclesPath != nullptr) core.SetScene(&scene);
  PoseList poseListL, poseListR;
  std::optional<CTrajectoryRecorder> recorder;
  if (record.File() != nullptr) {
    recorder.emplace(recordEvery, record.File(), false);
    recorder->Attach();
  }
  // The record is committed on every way out; a write that failed on the way
  // leaves the target as it was and is reported then.
  auto finish = [&](int code) {
    core.Shutdown();
    if (recorder) {
      recorder->Detach();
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
        return 1;
      }
    }
    return code;
  };

  // Start says what it misses in the panel's words; the reason and what the run does about it
  // follow in English.
  std::string robotParamWhy;
  if (std::FILE* f = OpenRegularFile("RobotParam.txt", "r", &robotParamWhy)) std::fclose(f);
  const bool robotParamRead = robotParamWhy.empty();
  const bool started = core.Start(manual);
  std::fflush(stdout);
  if (!robotParamRead)
    std::fprintf(stderr,
                 "kelvara-cli: cannot read RobotParam.txt in the current directory (%s): the run goes on without "
                 "it, as the panel's Start does (the simulated robot does not use its positions)\n",
                 robotParamWhy.c_str());
  if (!started) {
    std::string why;
    if (std::FILE* f = OpenRegularFile("depth1.txt", "r", &why)) std::fclose(f);
    std::fprintf(stderr, "kelvara-cli: cannot read depth1.txt in the current directory (%s): Start gives up, as the "
                 "panel's does, and the run ends (exit 1)\n", why.c_str());
    return finish(1);
  }
  if (!core.WaitReady(60)) {
    std::fprintf(stderr, "not ready\n");
    return finish(3);
  }
  std::printf("ready\n");
  if (settle) {
    if (!core.WaitSettled()) {
      std::fprintf(stderr, "not settled\n");
      return finish(3);
    }
    std::printf("settled\n");
  }

  bool failed = false;
  for (const Action& act : actions) {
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
      TimedMotion motion;
      const std::uint32_t motionSeed = seed ? *seed : static_cast<std::uint32_t>(std::time(nullptr));
      switch (core.MoveAlong(act.leftArm, act.target[0], act.target[1], act.target[2], motionSeed,
                             obstaclesPath != nullptr ? &scene : nullptr, TimingLimits(), motion)) {
        case CKelvaraCore::MoveResult::Done: break;
        case CKelvaraCore::MoveResult::NoSolution:
        case CKelvaraCore::MoveResult::NoPath:
          std::fprintf(stderr, "%s\n%s\n", motion.plan.NoSolution() ? "no solution" : "no path",
                       MotionFailureText(motion.plan, act.leftArm).c_str());
          failed = true;
          break;
        case CKelvaraCore::MoveResult::Interrupted:
        case CKelvaraCore::MoveResult::Busy: std::fprintf(stderr, "run ended\n"); failed = true; break;
      }
    } else {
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
    PrintReadings();
  }
  std::printf("simulated %.3f s in %llu steps\n", CKelvaraSim::m_SimTime.load(),
              static_cast<unsigned long long>(CKelvaraSim::m_StepCount.load()));
  // The engine's contacts, for the runs that use a scene or safe motions (the Moves' and the
  // playback's runs print what they always have).
  bool moves = false;
  for (const Action& act : actions) moves = moves || act.kind == Action::Move;
  if (obstaclesPath != nullptr || moves) {
    const ContactReport contacts = CurrentContacts();
    std::printf("contacts: %llu robot-scene, %llu arm-arm\n", static_cast<unsigned long long>(contacts.robotScene),
                static_cast<unsigned long long>(contacts.armArm));
    if (contacts.any)
      std::printf("first contact at %.3f s: %s\n", contacts.firstTime, FirstContactText(contacts).c_str());
  }

  if (hold) {
    std::fflush(stdout);
    if (CKelvaraSim::m_ViewerOpen) {
      std::printf("holding the final pose until the viewer's window is closed\n");
      std::fflush(stdout);
      core.WaitViewerClosed();
    } else {
      std::fprintf(stderr, "kelvara-cli: --hold: no viewer window to keep open (the run went on without the viewer)\n");
    }
  }
  core.Stop();
  return finish(failed ? 2 : 0);
}
