// Numbers as text in the C locale's format: a pass line and a record row written through
// std::to_chars, against printf's "%.9g" (what they were written with before, and what they
// equal byte for byte), and a pass line read in the C locale against the same reading in the
// process's locale.
#include "NumberText.h"
#include "PassFile.h"
#include "PassWriter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

const std::array<double, 6> kLeft = {0, -1.1693706, 3.9968039, 0.25, -0.1001819, -1.5700982};
const std::array<double, 6> kRight = {3.1415927, -2.1642083, -0.5934119, 1e-7, 0, 0};

void BM_PassLineToChars(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PassLine(kLeft, kRight));
}
BENCHMARK(BM_PassLineToChars);

void BM_PassLinePrintf(benchmark::State& state) {
  for (auto _ : state) {
    char line[320];
    std::snprintf(line, sizeof line, "Left:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,Right:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                  kLeft[0], kLeft[1], kLeft[2], kLeft[3], kLeft[4], kLeft[5], kRight[0], kRight[1], kRight[2],
                  kRight[3], kRight[4], kRight[5]);
    benchmark::DoNotOptimize(std::string(line));
  }
}
BENCHMARK(BM_PassLinePrintf);

void BM_ParsePassLineClassic(benchmark::State& state) {
  const std::string line = PassLine(kLeft, kRight);
  float values[12];
  for (auto _ : state) benchmark::DoNotOptimize(ParsePassLine(line.c_str(), values));
}
BENCHMARK(BM_ParsePassLineClassic);

// The same twelve "%f" scans without the scope: the reading as it was.
void BM_ParsePassLineProcessLocale(benchmark::State& state) {
  const std::string line = PassLine(kLeft, kRight);
  float values[12];
  for (auto _ : state) {
    const char* p = line.c_str() + 5;
    for (int i = 0; i < 12; ++i) {
      int used = 0;
      std::sscanf(p, "%f%n", &values[i], &used);
      p += used + (i == 5 ? 7 : 1);
    }
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_ParsePassLineProcessLocale);

}  // namespace
