#!/usr/bin/env bash
# Runs the tests in stages (all of them unless stages are named):
#   normal  every test of the normal build in BUILD (the GUI tests under a private Xvfb server)
#   asan    every test again, built in BUILD/asan under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan    the tests that start threads, built in BUILD/tsan under ThreadSanitizer
#   fuzz    each libFuzzer target of fuzz/, built with clang in BUILD/fuzz, for
#           KELVARA_FUZZ_SECONDS (default 20) seconds
# Usage: scripts/run-tests.sh [BUILD [STAGE...]]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build}
shift || true
stages=("$@")
[ "${#stages[@]}" -gt 0 ] || stages=(normal asan tsan fuzz)
jobs=$(nproc)
fuzz_seconds=${KELVARA_FUZZ_SECONDS:-20}
supp="$top/scripts/sanitizers"

# Optimised a little, so that the sanitized simulation keeps its pace, with
# asserts and frame pointers kept.
san_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g"
           -DKELVARA_BENCH=OFF)
# The thread tests: the runs, the movers, the status thread, the panel and the
# real program (and what their tests need to run).
tsan_targets=(sim_tests sim_viewer_check app_core_tests panel_tests stress_core_tests
              stress_panel_tests Kelvara kelvara-cli rundir)
fuzzers=(pass_file robot_param goal_text step_text cli depth_file scene_file)

stage_normal() {
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
}

stage_asan() {
  local dir="$build/asan"
  cmake -S . -B "$dir" "${san_flags[@]}" "-DKELVARA_SANITIZE=address;undefined" >/dev/null &&
    cmake --build "$dir" -j "$jobs" || return 1
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900
}

stage_tsan() {
  local dir="$build/tsan"
  cmake -S . -B "$dir" "${san_flags[@]}" -DKELVARA_SANITIZE=thread >/dev/null &&
    cmake --build "$dir" -j "$jobs" --target "${tsan_targets[@]}" || return 1
  # Tests of the programs left unbuilt here stand as "<program>_NOT_BUILT".
  # panel_session drives the real program with the viewer, whose software GL
  # under ThreadSanitizer draws too few frames for the arm to arrive in time;
  # panel_open and the panel's stress tests run the same program and handlers.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 \
      -E '_NOT_BUILT$|^panel_session$'
}

stage_fuzz() {
  local dir="$build/fuzz" status=0 t
  CC=clang CXX=clang++ cmake -S . -B "$dir" "${san_flags[@]}" -DKELVARA_GUI=OFF -DKELVARA_FUZZ=ON \
    "-DKELVARA_SANITIZE=fuzzer-no-link;address;undefined" >/dev/null &&
    cmake --build "$dir" -j "$jobs" --target fuzzers || return 1
  mkdir -p "$dir/artifacts"
  for t in "${fuzzers[@]}"; do
    # New inputs go to the build's own corpus; the repository's seeds are only read.
    local work="$dir/corpus/$t" dict="fuzz/dict/$t.dict" args=()
    mkdir -p "$work"
    [ -f "$dict" ] && args+=("-dict=$dict")
    echo "== fuzz_$t for ${fuzz_seconds} s"
    "$dir/bin/fuzz_$t" -max_total_time="$fuzz_seconds" -timeout=10 -close_fd_mask=3 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" "${args[@]}" \
      "$work" "fuzz/corpus/$t" 2>"$dir/fuzz_$t.log"
    local rc=$?
    grep -E '^Done' "$dir/fuzz_$t.log"
    if [ $rc -ne 0 ]; then
      echo "fuzz_$t FAILED (exit $rc); the input is in $dir/artifacts/:"
      tail -n 60 "$dir/fuzz_$t.log"
      status=1
    fi
  done
  return $status
}

failed=()
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "run-tests: unknown stage '$stage' (normal, asan, tsan, fuzz)" >&2
    exit 2
  fi
  echo "==== stage $stage"
  start=$SECONDS
  if "stage_$stage"; then result=passed; else result=FAILED; failed+=("$stage"); fi
  echo "==== stage $stage $result in $((SECONDS - start)) s"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "run-tests: failed stages: ${failed[*]}" >&2
  exit 1
fi
