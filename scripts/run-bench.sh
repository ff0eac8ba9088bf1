#!/usr/bin/env bash
# Runs the benchmarks of our own code.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -x "$build/bin/kelvara-bench" ]; then
  (cd "$build/run" && "../bin/kelvara-bench" --benchmark_min_time=0.2)
fi
