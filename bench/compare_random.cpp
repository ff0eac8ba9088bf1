// The planner's random source against a plain scalar SFMT-19937 (the same
// generator, word for word) and, for context, the standard library's
// mt19937. Blocks of the three alternate so that all see the same machine.
#include "Random.h"
#include "bench_planning_sfmt_ref.h"
#include "compare_common.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWordsPerBlock = 624 * 64;
constexpr int kRounds = 300;
constexpr std::uint32_t kSeed = 4357;

template <typename Next>
double NanosecondsPerWord(Next&& next) {
  const double t0 = compare::ThreadSeconds();
  std::uint32_t acc = 0;
  for (int i = 0; i < kWordsPerBlock; ++i) acc ^= next();
  const double t1 = compare::ThreadSeconds();
  compare::Keep(acc);
  return (t1 - t0) * 1e9 / kWordsPerBlock;
}

}  // namespace

int main() {
  // Same seed, same words: otherwise the comparison would be meaningless.
  InitRandom(kSeed);
  ScalarSfmtReference check(kSeed);
  for (int i = 0; i < 3 * 624 + 7; ++i) {
    if (NextRandom32() != check.Next()) {
      std::printf("random: NextRandom32 differs from the scalar SFMT-19937 at word %d\n", i);
      return 1;
    }
  }

  InitRandom(kSeed);
  ScalarSfmtReference scalar(kSeed);
  std::mt19937 mt(kSeed);
  std::vector<double> ours, reference, twister;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(NanosecondsPerWord([] { return NextRandom32(); }));
    reference.push_back(NanosecondsPerWord([&] { return scalar.Next(); }));
    twister.push_back(NanosecondsPerWord([&] { return static_cast<std::uint32_t>(mt()); }));
  }

  const double k = compare::Median(ours);
  const double s = compare::Median(reference);
  const double m = compare::Median(twister);
  std::printf("random: %d blocks of %d words each, median ns per 32-bit word\n", kRounds, kWordsPerBlock);
  std::printf("random:   NextRandom32 (SSE2 SFMT-19937)   %.3f ns\n", k);
  std::printf("random:   scalar SFMT-19937                %.3f ns\n", s);
  std::printf("random:   std::mt19937                     %.3f ns\n", m);
  compare::PrintRow("random_vs_scalar", k, s, "ns/word", compare::Met(k < s), "<1 (faster than scalar)");
  compare::PrintRow("random_vs_mt19937", k, m, "ns/word", "-", "context only");
  return 0;
}
