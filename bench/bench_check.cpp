// The pass-file checker on files of 1,000 lines: read, malformed and limit checks, and every
// motion sampled at 1 degree against the 88 obstacle points and the other arm.
#include "PassCheck.h"

#include "SingleConfRRT.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 1000;
const double kPi = std::acos(-1.0);

void AppendLine(std::string& text, const double left[6], const double right[6]) {
  char line[256];
  std::snprintf(line, sizeof line, "Left:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,Right:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                left[0], left[1], left[2], left[3], left[4], left[5], right[0], right[1], right[2],
                right[3], right[4], right[5]);
  text += line;
}

// A prepared motion: from the left Move's start and the right Start posture, every joint of
// both arms a random step of up to 15 degrees per line, the left arm kept in its limits.
std::string Walk() {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> step(-15, 15);
  double left[6] = {0, -85, 245, 0, -5.9, -89}, right[6] = {180, -124, -34, 0, 0, 0};
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    double l[6], r[6];
    for (int j = 0; j < 6; ++j) {
      left[j] = std::clamp(left[j] + step(gen), CSingleConfRRT::kThetaMin[j], CSingleConfRRT::kThetaMax[j]);
      right[j] += step(gen);
      l[j] = left[j] * kPi / 180;
      r[j] = right[j] * kPi / 180;
    }
    AppendLine(text, l, r);
  }
  return text;
}

// The costliest clean file: every line turns joints 4 and 6 of both arms by almost half a turn
// (178.9 degrees, just outside the servo's band of one, which would be a problem of its own),
// which moves no cylinder near anything, so all three tests run at every one of ~180 samples.
std::string Swings() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    const double turn = (i % 2 != 0) ? 178.9 : 0.0;
    const double left[6] = {0, -85, 245, turn, -5.9, turn - 89};
    const double right[6] = {180, -124, -34, turn, 0, turn};
    double l[6], r[6];
    for (int j = 0; j < 6; ++j) {
      l[j] = left[j] * kPi / 180;
      r[j] = right[j] * kPi / 180;
    }
    AppendLine(text, l, r);
  }
  return text;
}

void CheckText(benchmark::State& state, const std::string& text, bool sound = true) {
  PassCheckOptions options;
  options.sound = sound;
  std::size_t problems = 0;
  for (auto _ : state) {
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr) {
      state.SkipWithError("fmemopen failed");
      return;
    }
    problems = CheckPassStream(file, options, [](const PassCheckFinding&) {}).problems;
    std::fclose(file);
  }
  state.counters["problems"] = static_cast<double>(problems);
}

void BM_CheckPass1000Lines_Walk(benchmark::State& state) { CheckText(state, Walk()); }
BENCHMARK(BM_CheckPass1000Lines_Walk)->Unit(benchmark::kMillisecond);

void BM_CheckPass1000Lines_CleanHalfTurns(benchmark::State& state) { CheckText(state, Swings()); }
BENCHMARK(BM_CheckPass1000Lines_CleanHalfTurns)->Unit(benchmark::kMillisecond);

// The same files with motions only sampled at 1 degree, as the checker once did.
void BM_CheckPass1000Lines_Walk_Sampled(benchmark::State& state) { CheckText(state, Walk(), false); }
BENCHMARK(BM_CheckPass1000Lines_Walk_Sampled)->Unit(benchmark::kMillisecond);

void BM_CheckPass1000Lines_CleanHalfTurns_Sampled(benchmark::State& state) { CheckText(state, Swings(), false); }
BENCHMARK(BM_CheckPass1000Lines_CleanHalfTurns_Sampled)->Unit(benchmark::kMillisecond);

// The cost attack on the sound check: a flat scene of points 2 mm apart (600,000 of them) just
// below the stretched left arm, which turns 30 degrees parallel to it, the right arm pointing away.
// Arguments: the gap in micrometres, the resolution in thousandths of a degree.
void BM_CheckLineGrazingAPlane(benchmark::State& state) {
  const double gap = static_cast<double>(state.range(0)) * 1e-3;
  CObstaclePoints plane;
  for (int i = 0; i <= 700; ++i)
    for (int j = 0; j <= 850; ++j) plane.Append(2.0 * i, -700 + 2.0 * j, 1110 - gap);
  plane.BuildIndex();
  std::string text;
  const double d = kPi / 180;
  const double right[6] = {kPi, 0, 90 * d, 0, 0, 0};
  for (double turn : {-10.0, 20.0}) {
    const double left[6] = {turn * d, 0, 90 * d, 0, 0, 0};
    AppendLine(text, left, right);
  }
  PassCheckOptions options;
  options.obstacles = &plane;
  options.resolutionDeg = static_cast<double>(state.range(1)) * 1e-3;
  std::vector<std::string> found;
  for (auto _ : state) {
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
      state.SkipWithError("fmemopen failed");
      return;
    }
    found.clear();
    CheckPassStream(file, options, [&](const PassCheckFinding& f) { found.push_back(FormatPassCheckFinding(f)); });
    std::fclose(file);
  }
  state.SetLabel(found.empty() ? "clear" : found.front().substr(0, 60));
}
BENCHMARK(BM_CheckLineGrazingAPlane)
    ->ArgsProduct({{500, 50, 2}, {1000, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
