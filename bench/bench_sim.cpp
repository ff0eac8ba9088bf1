// Headless simulation: the step of a whole run (world step, contact group,
// servo) against a bare loop of dWorldStep on the same model, side by side.
#include "KelvaraSim.h"
#include "ObstacleCloud.h"
#include "StartValues.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace {

constexpr double kStep = 0.01;

// A run brought to where a session spends its time: the robot built, the
// initial posture reached (318 cubes in the world), then the targets of Start
// reached in automatic mode, so that the model stands still for both loops.
class PreparedRun {
public:
  PreparedRun() {
    WriteStartAngles();
    CKelvaraSim::m_Obstacles.clear();
    BuildObstacleCloud(CKelvaraSim::m_Obstacles);
    CKelvaraSim::m_StepSize = kStep;
    CKelvaraSim::m_Manual = false;
    CKelvaraSim::BeginRun();
    for (int n = 0; n < 10000 && !CKelvaraSim::m_Ready; ++n) CKelvaraSim::StepHeadless();
    CKelvaraSim::m_Reached = false;
    for (int n = 0; n < 10000 && !CKelvaraSim::m_Reached; ++n) CKelvaraSim::StepHeadless();
    m_ok = CKelvaraSim::m_Ready && CKelvaraSim::m_Reached;
  }
  ~PreparedRun() {
    CKelvaraSim::TearDownRun();
    CKelvaraSim::m_Ready = false;
    CKelvaraSim::m_Obstacles.clear();
  }
  bool ok() const { return m_ok; }

private:
  CKelvaraSim m_sim;
  bool m_ok = false;
};

void BM_SimRunStep(benchmark::State& state) {
  PreparedRun run;
  if (!run.ok()) state.SkipWithError("the run did not reach its targets");
  for (auto _ : state) CKelvaraSim::StepHeadless();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimRunStep);

void BM_SimBareWorldStep(benchmark::State& state) {
  PreparedRun run;
  if (!run.ok()) state.SkipWithError("the run did not reach its targets");
  for (auto _ : state) dWorldStep(CKelvaraSim::m_World, kStep);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SimBareWorldStep);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Both loops in alternating blocks on one model, timed by this thread's CPU
// clock so that other load on the machine does not tilt the ratio;
// run_over_bare is the time of a run step over that of a bare step.
void BM_SimRunOverBare(benchmark::State& state) {
  PreparedRun run;
  if (!run.ok()) state.SkipWithError("the run did not reach its targets");
  constexpr int kBlock = 100;
  double runSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    for (int n = 0; n < kBlock; ++n) CKelvaraSim::StepHeadless();
    const double t1 = ThreadSeconds();
    for (int n = 0; n < kBlock; ++n) dWorldStep(CKelvaraSim::m_World, kStep);
    const double t2 = ThreadSeconds();
    runSeconds += t1 - t0;
    bareSeconds += t2 - t1;
  }
  const double steps = static_cast<double>(state.iterations()) * kBlock;
  state.counters["run_steps_per_s"] = steps / runSeconds;
  state.counters["bare_steps_per_s"] = steps / bareSeconds;
  state.counters["run_over_bare"] = runSeconds / bareSeconds;
}
BENCHMARK(BM_SimRunOverBare)->Unit(benchmark::kMillisecond);

}  // namespace
