// The headless run loop (world step, contact group, servo with its readings
// and flags, the stop check) against a bare dWorldStep loop of the same model
// in the same world. Blocks of the two alternate on one prepared run.
// Then four figures of the simulation itself: the obstacle cubes as disabled
// bodies against cubes pinned by fixed joints, the step cost with the example
// scene in the world against the step with the cubes (the contact monitor on
// in both), the step cost after 100 runs in one process against the first
// run's, and how much faster than real time a whole kelvara-cli run goes in
// simulated time.
// Runs in the run directory: Start reads RobotParam.txt and needs depth1.txt.
#include "Cli.h"
#include "FixedJointCubes.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "ObstacleFile.h"
#include "Scene.h"
#include "compare_common.h"

#include <ode/ode.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kStepsPerBlock = 50;
constexpr int kRounds = 120;
constexpr int kMaxSettleSteps = 20000;

// One block of the headless loop as Run has it, counted.
double RunLoopStepsPerSecond() {
  const double t0 = compare::ThreadSeconds();
  int steps = 0;
  while (!CKelvaraSim::m_Stop && steps < kStepsPerBlock) {
    CKelvaraSim::StepHeadless();
    ++steps;
  }
  const double t1 = compare::ThreadSeconds();
  return steps / (t1 - t0);
}

double BareStepsPerSecond() {
  const double step = CKelvaraSim::m_StepSize;
  const double t0 = compare::ThreadSeconds();
  for (int n = 0; n < kStepsPerBlock; ++n) dWorldStep(CKelvaraSim::m_World, step);
  const double t1 = compare::ThreadSeconds();
  return kStepsPerBlock / (t1 - t0);
}

// Median steps per second of the headless loop over `rounds` blocks.
double LoopStepsPerSecond(int rounds) {
  std::vector<double> rates;
  for (int round = 0; round < rounds; ++round) rates.push_back(RunLoopStepsPerSecond());
  return compare::Median(rates);
}

// A run brought to the state a session spends its time in: initial posture
// reached (the cubes made), then the targets of Start held in automatic mode.
bool SettleRun() {
  CKelvaraSim::BeginRun();
  int settle = 0;
  for (; settle < kMaxSettleSteps && !CKelvaraSim::m_Ready; ++settle) CKelvaraSim::StepHeadless();
  CKelvaraSim::m_Reached = false;
  for (; settle < kMaxSettleSteps && !CKelvaraSim::m_Reached; ++settle) CKelvaraSim::StepHeadless();
  return CKelvaraSim::m_Ready && CKelvaraSim::m_Reached;
}

void UnpinCubes() {
  for (SimObject& cube : CKelvaraSim::m_Obstacles) {
    if (cube.joint != nullptr) dJointDestroy(cube.joint);
    cube.joint = nullptr;
    if (cube.body != nullptr) dBodyDisable(cube.body);
  }
}

// The cubes as they are made now against cubes pinned by a fixed joint each,
// in alternating blocks on one settled run.
void CompareCubes() {
  if (!SettleRun()) {
    std::fprintf(stderr, "sim: the run did not reach its targets\n");
    return;
  }
  std::vector<double> disabled, pinned;
  for (int round = 0; round < 40; ++round) {
    disabled.push_back(LoopStepsPerSecond(1));
    PinCubesWithFixedJoints();
    pinned.push_back(LoopStepsPerSecond(1));
    UnpinCubes();
  }
  CKelvaraSim::TearDownRun();
  const double d = compare::Median(disabled), p = compare::Median(pinned);
  std::printf("sim: cubes as disabled bodies %.1f steps/s, pinned by fixed joints %.1f steps/s\n", d, p);
  compare::PrintRow("sim_static_cubes_vs_fixed_joints", d, p, "steps/s", compare::Met(d / p >= 3),
                    ">=3 (higher is better)");
}

// The monitor alone, called as the loop calls it after each step, in us.
double MonitorMicroseconds() {
  constexpr int kCalls = 200;
  const double t0 = compare::ThreadSeconds();
  for (int n = 0; n < kCalls; ++n) CKelvaraSim::MonitorContacts();
  return 1e6 * (compare::ThreadSeconds() - t0) / kCalls;
}

// Putting a scene of scattered points into the world (its boxes, the
// monitor's quadtree) and taking it out again, for 4N points against N: a
// start-up that grows as n log n costs about four to five times as much.
void CompareSceneScale() {
  auto seconds = [](std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> side(-3000.0, 3000.0);
    std::vector<double> x(count), y(count), z(count);
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = side(random);
      y[i] = side(random);
      z[i] = side(random) + 4000.0;
    }
    const double t0 = compare::ThreadSeconds();
    std::size_t leftOut = 0;
    CKelvaraSim::m_Scene = SceneBoxesFromPoints(x.data(), y.data(), z.data(), count, leftOut);
    CKelvaraSim::MakeObstacles();
    CKelvaraSim::DestroyObstacleGeometry();
    return compare::ThreadSeconds() - t0;
  };
  const std::vector<SimObject> cubes = CKelvaraSim::m_Obstacles;
  CKelvaraSim::m_Obstacles.clear();
  const double small = seconds(75000), large = seconds(300000);
  CKelvaraSim::m_Obstacles = cubes;
  CKelvaraSim::m_Scene.clear();
  std::printf("sim: scattered scene into the world: 300,000 points %.2f s, 75,000 points %.2f s\n", large, small);
  compare::PrintRow("scene_world_4x_points_vs_1x", large, small, "s", compare::Met(large / small <= 6),
                    "<=6 (n log n)");
}

// The step cost of a run with the example scene in the world in place of the
// cubes against a run with the cubes, the runs in turn; the monitor is on in
// both, and its own share of each step is printed.
void CompareSceneStep() {
  CObstaclePoints points;
  std::string error;
  if (!LoadObstacleFile(KELVARA_SCENE_FILE, points, error)) {
    std::fprintf(stderr, "sim: %s\n", error.c_str());
    return;
  }
  std::size_t leftOut = 0;
  const std::vector<SceneBox> scene =
      SceneBoxesFromPoints(points.m_x.data(), points.m_y.data(), points.m_z.data(), points.Size(), leftOut);
  const std::vector<SimObject> cubes = CKelvaraSim::m_Obstacles;
  std::vector<double> withCubes, withScene, monitorCubes, monitorScene;
  for (int round = 0; round < 6; ++round) {
    for (bool useScene : {false, true}) {
      CKelvaraSim::m_Obstacles = useScene ? std::vector<SimObject>{} : cubes;
      CKelvaraSim::m_Scene = useScene ? scene : std::vector<SceneBox>{};
      if (!SettleRun()) {
        std::fprintf(stderr, "sim: the run did not reach its targets\n");
        CKelvaraSim::TearDownRun();
        return;
      }
      for (int block = 0; block < 20; ++block) {
        (useScene ? withScene : withCubes).push_back(1e6 / RunLoopStepsPerSecond());
        (useScene ? monitorScene : monitorCubes).push_back(MonitorMicroseconds());
      }
      CKelvaraSim::TearDownRun();
      CKelvaraSim::m_Ready = false;
    }
  }
  CKelvaraSim::m_Obstacles = cubes;
  CKelvaraSim::m_Scene.clear();
  const double s = compare::Median(withScene), c = compare::Median(withCubes);
  std::printf("sim: step with the example scene (%zu boxes) %.1f us, monitor %.1f us of it; with the %zu "
              "cubes %.1f us, monitor %.1f us of it\n",
              scene.size(), s, compare::Median(monitorScene), cubes.size(), c, compare::Median(monitorCubes));
  compare::PrintRow("sim_scene_step_vs_builtin", s, c, "us/step", compare::Met(s / c <= 1.5),
                    "<=1.5 (lower is better)");
}

// The step cost of the 100th run of one process against the first run's.
void CompareAfterRuns() {
  std::vector<double> first, last;
  for (int run = 1; run <= 100; ++run) {
    if (!SettleRun()) {
      std::fprintf(stderr, "sim: run %d did not reach its targets\n", run);
      CKelvaraSim::TearDownRun();
      return;
    }
    if (run == 1 || run == 100) {
      for (int round = 0; round < 40; ++round)
        (run == 1 ? first : last).push_back(1e6 / RunLoopStepsPerSecond());
    }
    CKelvaraSim::TearDownRun();
    CKelvaraSim::m_Ready = false;
  }
  const double a = compare::Median(last), b = compare::Median(first);
  std::printf("sim: step cost %.1f us in the first run, %.1f us after 100 runs\n", b, a);
  compare::PrintRow("sim_step_after_100_runs", a, b, "us/step", compare::Met(a / b <= 1.1),
                    "<=1.1 (lower is better)");
}

// A whole run of kelvara-cli in simulated time: its simulated seconds over
// the wall-clock seconds it took (planning included).
void CompareRealTime() {
  std::vector<double> factors;
  double simulated = 0, wall = 0;
  for (int n = 0; n < 3; ++n) {
    std::vector<std::string> args = {"kelvara-cli", "run",  "--seed", "1",    "--left", "450", "150",
                                     "1100",        "--right", "500", "-300", "1000", "--pass",
                                     "pass_sample.txt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code;
    const auto t0 = std::chrono::steady_clock::now();
    {
      compare::QuietStdout quiet;
      code = CliMain(static_cast<int>(args.size()), argv.data());
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    simulated = CKelvaraSim::m_SimTime;
    if (code != 0) {
      std::fprintf(stderr, "sim: kelvara-cli run failed with %d\n", code);
      return;
    }
    factors.push_back(simulated / wall);
  }
  const double f = compare::Median(factors);
  std::printf("sim: kelvara-cli run: %.2f simulated s, median %.1f times real time\n", simulated, f);
  compare::PrintRow("run_realtime_factor", f, 1.0, "x", compare::Met(f >= 50), ">=50 (higher is better)");
}

bool CompareLoops() {
  CKelvaraSim sim;
  {
    // Start sets the postures, targets and obstacle cloud of a session; its
    // own run is stopped at once, and this thread steps a run of its own.
    compare::QuietStdout quiet;
    CKelvaraCore core(sim);
    CKelvaraSim::m_Stop = true;
    const bool started = core.Start(false);
    core.Stop();
    core.JoinSimulation();
    core.Shutdown();
    if (!started) {
      std::fprintf(stderr, "sim: Start failed (run this in the run directory)\n");
      return false;
    }
  }

  // The state a session spends its time in: initial posture reached, 318
  // cubes in the world, the targets of Start held in automatic mode.
  CKelvaraSim::m_Manual = false;
  CKelvaraSim::m_StepSize = 0.01;
  CKelvaraSim::m_Stop = false;
  CKelvaraSim::BeginRun();
  int settle = 0;
  for (; settle < kMaxSettleSteps && !CKelvaraSim::m_Ready; ++settle) CKelvaraSim::StepHeadless();
  CKelvaraSim::m_Reached = false;
  for (; settle < kMaxSettleSteps && !CKelvaraSim::m_Reached; ++settle) CKelvaraSim::StepHeadless();
  if (!CKelvaraSim::m_Ready || !CKelvaraSim::m_Reached) {
    std::fprintf(stderr, "sim: the run did not reach its targets in %d steps\n", kMaxSettleSteps);
    return false;
  }
  std::printf("sim: ready and at the targets after %d steps; %zu obstacle cubes\n", settle,
              CKelvaraSim::m_Obstacles.size());

  std::vector<double> run, bare;
  for (int round = 0; round < kRounds; ++round) {
    // Alternating which goes first keeps cache warm-up from favouring one.
    if (round % 2 == 0) {
      run.push_back(RunLoopStepsPerSecond());
      bare.push_back(BareStepsPerSecond());
    } else {
      bare.push_back(BareStepsPerSecond());
      run.push_back(RunLoopStepsPerSecond());
    }
  }
  CKelvaraSim::m_Stop = true;
  CKelvaraSim::TearDownRun();

  const double r = compare::Median(run);
  const double b = compare::Median(bare);
  std::printf("sim: %d blocks of %d steps each, median steps per second\n", kRounds, kStepsPerBlock);
  std::printf("sim:   headless run loop      %.1f\n", r);
  std::printf("sim:   bare dWorldStep loop   %.1f\n", b);
  compare::PrintRow("sim_vs_bare_ode", r, b, "steps/s", compare::Met(r / b >= 0.95), ">=0.95 (higher is better)");

  CKelvaraSim::m_Stop = false;
  CompareCubes();
  CompareSceneStep();
  CompareSceneScale();
  CompareAfterRuns();
  CKelvaraSim::m_Stop = true;
  return true;
}

}  // namespace

int main() {
  // Two simulation objects may not exist at once (the world is process-wide):
  // the one of the loops ends before kelvara-cli makes its own.
  if (!CompareLoops()) return 1;
  CompareRealTime();
  return 0;
}
