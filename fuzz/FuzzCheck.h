#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run as a crash, so that libFuzzer keeps the input.
inline void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
