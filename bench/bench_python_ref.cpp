// The C++ side of the Python module's comparisons (bench/compare_python.py
// runs these and times the same work through `import kelvara`): forward
// kinematics over 100,000 rows, and the left Move's planning request on a
// fixed table of goals and seeds.
#include "ConsoleOutput.h"
#include "ForwardKinematics.h"
#include "LeftMovePlan.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

constexpr int kRows = 100000;

// The rows compare_python.py builds too: q[r][j] = 2.5 sin(7r + j).
std::vector<double> FkRows() {
  std::vector<double> q(kRows * 6);
  for (int r = 0; r < kRows; ++r)
    for (int j = 0; j < 6; ++j) q[r * 6 + j] = 2.5 * std::sin(7.0 * r + j);
  return q;
}

void BM_PythonRefFkRows(benchmark::State& state) {
  const std::vector<double> q = FkRows();
  std::vector<double> out(q.size());
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      float qf[6], pose[6];
      for (int j = 0; j < 6; ++j) qf[j] = static_cast<float>(q[r * 6 + j]);
      HandPoseInRobotFrame(true, qf, pose);
      for (int j = 0; j < 6; ++j) out[r * 6 + j] = pose[j];
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows);
}
BENCHMARK(BM_PythonRefFkRows)->Unit(benchmark::kMillisecond);

// The goals and seeds compare_python.py plans too; the figure is the median
// time of one planning request.
void BM_PythonRefPlan(benchmark::State& state) {
  const int goals[][3] = {{450, 150, 1100}, {500, 200, 1050}, {550, 100, 1000}, {450, 0, 1100}};
  SetConsoleQuiet(true);
  std::vector<double> ms;
  for (auto _ : state) {
    for (const auto& g : goals) {
      for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const auto t0 = std::chrono::steady_clock::now();
        CSingleConfRRT planner;
        InitRandom(seed);
        benchmark::DoNotOptimize(PlanLeftMove(planner, g[0], g[1], g[2]));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    }
  }
  SetConsoleQuiet(false);
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_PythonRefPlan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
