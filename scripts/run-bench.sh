#!/usr/bin/env bash
# Runs every benchmark: the timings of our own code (kelvara-bench), then the
# side-by-side comparisons with the libraries a user would pick instead
# (OMPL, KDL, a bare ODE loop, a scalar SFMT), and prints one table of ratios
# measured in this run, ending with one line per comparison:
#   ratio NAME VALUE      VALUE = Kelvara's figure over the peer's
#   scripts/run-bench.sh [BUILD_DIR]      (default build)
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
started=$(date +%s)

# The peers, then a configure that finds them and a build of the benchmark
# programs that this configuration has (a comparison whose peer is missing
# has no target).
"$top/scripts/install-deps.sh" --bench
cmake -S . -B "$build" -DKELVARA_BENCH=ON >/dev/null
targets=(rundir _kelvara kelvara_python_files)
for t in kelvara-bench kelvara-compare-planning kelvara-compare-motion kelvara-compare-goals kelvara-compare-kinematics kelvara-compare-sim \
         kelvara-compare-random kelvara-compare-scene kelvara-compare-scene-fcl kelvara-compare-validity \
         kelvara-compare-validity-fcl kelvara-compare-camera; do
  [ -d "$build/bench/CMakeFiles/$t.dir" ] && targets+=("$t")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null

bin="$top/$build/bin"
run="$top/$build/run"
results="$top/$build/bench-results.txt"
: >"$results"

echo "== benchmarks of our own code"
if [ -x "$bin/kelvara-bench" ]; then
  (cd "$run" && "$bin/kelvara-bench" --benchmark_min_time=0.2)
fi

# NAME PROGRAM: the comparisons, in the order of the table.
comparisons=(
  "planning kelvara-compare-planning"
  "safe motions kelvara-compare-motion"
  "goals and both arms kelvara-compare-goals"
  "kinematics kelvara-compare-kinematics"
  "simulation kelvara-compare-sim"
  "random source kelvara-compare-random"
  "obstacle scene kelvara-compare-scene"
  "obstacle scene, FCL and k-d tree kelvara-compare-scene-fcl"
  "validity test, robot's shapes kelvara-compare-validity"
  "validity test, robot's shapes and FCL kelvara-compare-validity-fcl"
  "depth camera kelvara-compare-camera"
)
missing=0
for entry in "${comparisons[@]}"; do
  program=${entry##* }
  title=${entry% *}
  echo "== $title: $program"
  if [ ! -x "$bin/$program" ]; then
    echo "$program was not built (its peer library is missing)" >&2
    missing=1
    continue
  fi
  # The simulation reads the run directory's files, as the program does.
  if ! (cd "$run" && "$bin/$program") | tee -a "$results"; then
    echo "$program failed" >&2
    missing=1
  fi
done

# The Python module against the C++ calls it binds (Debian's interpreter).
echo "== Python module: bench/compare_python.py"
if [ -d "$top/$build/python/kelvara" ] && [ -x "$bin/kelvara-bench" ]; then
  if ! (cd "$run" && PYTHONPATH="$top/$build/python" /usr/bin/python3 "$top/bench/compare_python.py" \
          "$bin/kelvara-bench") | tee -a "$results"; then
    echo "compare_python.py failed" >&2
    missing=1
  fi
else
  echo "the Python module or kelvara-bench was not built" >&2
  missing=1
fi

echo
echo "== Kelvara against its peers, one run on $(lscpu | sed -n 's/^Model name:[[:space:]]*//p') ($(nproc) cores)"
echo "   ratio = Kelvara's figure / the peer's; time figures: lower is better, steps/s: higher is better"
awk '
  BEGIN {
    printf "%-34s %12s %12s  %-8s %10s  %-4s %s\n", "comparison", "Kelvara", "peer", "unit", "ratio", "met", "goal"
  }
  $1 == "row" {
    goal = ""
    for (i = 8; i <= NF; ++i) goal = goal (i > 8 ? " " : "") $i
    printf "%-34s %12s %12s  %-8s %10s  %-4s %s\n", $2, $3, $4, $5, $6, $7, goal
  }' "$results"
echo "   (took $(( $(date +%s) - started )) s)"
echo

# The summary lines, one per comparison, in a fixed order.
for name in plan_vs_ompl_rrt plan_vs_ompl_rrtconnect motion_plan_vs_ompl_rrtconnect check_sound_vs_sampled \
            motion_length_vs_ompl_simplify motion_time_vs_ompl_pipeline motion_pipeline_vs_ompl_default \
            motion_exec_vs_stop_at_nodes motion_reach_rate dual_plan_vs_ompl_rrtconnect motion_exec_vs_lower_bound \
            motion_exec_vs_seed_move fk_vs_kdl ik_vs_kdl sim_vs_bare_ode \
            sim_static_cubes_vs_fixed_joints sim_scene_step_vs_builtin sim_step_after_100_runs \
            run_realtime_factor random_vs_scalar \
            scene_test_vs_bruteforce scene_duplicates_vs_distinct scene_test_vs_fcl_octree plan_scene_ms mesh_load_vs_xyz \
            valid_robot_vs_cylinders valid_robot_vs_fcl \
            camera_embree_vs_ode_rays camera_capture_vs_step grid_fill_vs_load \
            py_fk_batch_vs_cpp py_plan_vs_cpp py_sweep_speedup; do
  value=$(awk -v n="$name" '$1 == "row" && $2 == n { v = $6 } END { print v }' "$results")
  if [ -z "$value" ]; then
    value=unavailable
    missing=1
  fi
  echo "ratio $name $value"
done
exit "$missing"
