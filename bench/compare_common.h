#pragma once

// Shared by the comparison programs: a clock, order statistics, a quiet stdout
// and the result line that scripts/run-bench.sh turns into its table.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace compare {

// CPU time of the calling thread, in seconds. The machine is shared with
// builds and other runs; CPU time keeps their load out of the figures far
// better than the wall clock does.
inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The q-quantile (0..1) of the values, by the nearest-rank rule; NaN when
// there are none.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(q * static_cast<double>(values.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

inline double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

// Sends stdout to /dev/null for its lifetime: the planner's console lines are
// part of its work, but not of the report.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    m_saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (m_saved >= 0) {
      dup2(m_saved, 1);
      close(m_saved);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int m_saved = -1;
};

// One comparison for the summary table:
//   row NAME KELVARA PEER UNIT RATIO MET GOAL...
// RATIO is Kelvara's figure over the peer's, MET is yes, no or - (no goal).
inline void PrintRow(const char* name, double kelvara, double peer, const char* unit,
                     const char* met, const char* goal) {
  std::printf("row %s %.6g %.6g %s %.4g %s %s\n", name, kelvara, peer, unit, kelvara / peer, met, goal);
  std::fflush(stdout);
}

inline const char* Met(bool met) { return met ? "yes" : "no"; }

// Keeps a computed value alive without letting the compiler drop its work.
template <typename T>
inline void Keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// The seeds per problem from the program's one optional argument (1 to `most`), or `fallback`;
// false, after the usage line on stderr, when the argument is not one.
inline bool SeedsArgument(int argc, char** argv, const char* program, int fallback, long most, int& seeds) {
  seeds = fallback;
  if (argc < 2) return true;
  char* end = nullptr;
  const long n = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || n < 1 || n > most) {
    std::fprintf(stderr, "usage: %s [SEEDS]\n", program);
    return false;
  }
  seeds = static_cast<int>(n);
  return true;
}

}  // namespace compare
