// Planner and random source timings. The scalar SFMT and the plain tree scan
// are the references the ratios are taken against.
#include "compare_common.h"
#include "LeftMovePlan.h"
#include "Random.h"
#include "SingleConfRRT.h"
#include "bench_planning_sfmt_ref.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

namespace {

// Sixteen times the reference's table of 624 words, so each iteration of the reference pays for
// exactly 16 refills.
constexpr int kWordsPerIteration = 624 * 16;

void BM_NextRandom32(benchmark::State& state) {
  InitRandom(1234);
  for (auto _ : state) {
    std::uint32_t acc = 0;
    // Folding every draw into acc, which DoNotOptimize then takes, keeps the compiler from
    // dropping the loop.
    for (int i = 0; i < kWordsPerIteration; ++i) acc ^= NextRandom32();
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kWordsPerIteration);
}
BENCHMARK(BM_NextRandom32);

void BM_NextRandom32_ScalarReference(benchmark::State& state) {
  ScalarSfmtReference reference(1234);
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (int i = 0; i < kWordsPerIteration; ++i) acc ^= reference.Next();
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kWordsPerIteration);
}
BENCHMARK(BM_NextRandom32_ScalarReference);

using compare::QuietStdout;  // the planner's console lines go to /dev/null while it is timed

// Left Move requests (goal mm, seed) whose searches end after different
// amounts of work; the last one gives up.
struct Request {
  int x, y, z;
  std::uint32_t seed;
};
constexpr Request kRequests[] = {
    {450, 250, 1000, 1}, {600, 0, 760, 1}, {550, 250, 820, 3}, {550, 250, 760, 3}, {650, 0, 700, 2},
};

void BM_Plan(benchmark::State& state) {
  const Request& r = kRequests[state.range(0)];
  std::size_t nodes = 0;
  bool planned = false;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      // Planner and seed are set up afresh inside the timed loop, so each iteration starts the
      // same request from the same random state, and construction counts towards the time. nodes
      // and planned keep the last iteration's result.
      CSingleConfRRT planner;
      InitRandom(r.seed);
      planned = PlanLeftMove(planner, r.x, r.y, r.z) == LeftMovePlanResult::kPlanned;
      nodes = planner.m_tree.size();
    }
  }
  state.counters["tree_nodes"] = static_cast<double>(nodes);
  state.counters["planned"] = planned ? 1 : 0;
}
// The range indexes kRequests, so its end must stay one below the number of entries: five
// requests, 0 to 4.
BENCHMARK(BM_Plan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Nearest over the tree of the largest successful request above.
CSingleConfRRT& LargeTree() {
  // Built on first use and never deleted, so the benchmarks below share one tree. Building it
  // reseeds the common random source.
  static CSingleConfRRT* planner = [] {
    auto* p = new CSingleConfRRT;
    QuietStdout quiet;
    InitRandom(3);
    PlanLeftMove(*p, 550, 250, 760);
    return p;
  }();
  return *planner;
}

// Hands out 64 joint postures, in degrees from -180 to 180, drawn once from seed 42, so both
// nearest-node benchmarks search for the same ones. The mask repeats them (i = 64 gives sample 0
// again) and needs the count to be a power of two.
CJointPos Sample(int i) {
  static CJointPos samples[64];
  static bool drawn = false;
  if (!drawn) {
    InitRandom(42);
    for (CJointPos& s : samples)
      for (int j = 0; j < 6; ++j) s.m_theta[j] = -180.0 + 360.0 * NextRandomUnit();
    drawn = true;
  }
  return samples[i & 63];
}

void BM_Nearest(benchmark::State& state) {
  CSingleConfRRT& planner = LargeTree();
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(planner.Nearest(Sample(i++)));
  state.counters["tree_nodes"] = static_cast<double>(planner.m_tree.size());
}
BENCHMARK(BM_Nearest);

void BM_Nearest_PlainTreeScan(benchmark::State& state) {
  CSingleConfRRT& planner = LargeTree();
  int i = 0;
  for (auto _ : state) {
    const CJointPos sample = Sample(i++);
    unsigned best = 0;
    double bestDistance = CSingleConfRRT::Distance(planner.m_tree[0].pos, sample);
    // Node 0 is the first candidate, so the tree must not be empty; the strict comparison below
    // keeps the lowest index among equally near nodes.
    for (unsigned k = 1; k < planner.m_tree.size(); ++k) {
      const double d = CSingleConfRRT::Distance(planner.m_tree[k].pos, sample);
      if (d < bestDistance) {
        best = k;
        bestDistance = d;
      }
    }
    benchmark::DoNotOptimize(best);
  }
  state.counters["tree_nodes"] = static_cast<double>(planner.m_tree.size());
}
BENCHMARK(BM_Nearest_PlainTreeScan);

void BM_IsCollisionFree(benchmark::State& state) {
  CSingleConfRRT& planner = LargeTree();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(planner.IsCollisionFree(planner.m_tree[i]));
    i = (i + 1) % planner.m_tree.size();
  }
}
BENCHMARK(BM_IsCollisionFree);

}  // namespace
