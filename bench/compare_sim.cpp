// The headless run loop (world step, contact group, servo with its readings
// and flags, the stop check) against a bare dWorldStep loop of the same model
// in the same world. Blocks of the two alternate on one prepared run.
// Runs in the run directory: Start reads RobotParam.txt and needs depth1.txt.
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "compare_common.h"

#include <ode/ode.h>

#include <cstdio>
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

}  // namespace

int main() {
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
      return 1;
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
    return 1;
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
  return 0;
}
