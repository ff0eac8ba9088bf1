#!/usr/bin/python3
"""The Python module against the C++ calls it binds, and the workspace sweep
on two worker processes against one. Prints one `row` line per comparison
(see compare_common.h). Run from the run directory with
PYTHONPATH=BUILD/python and the path of kelvara-bench as the argument."""

import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import kelvara

ROWS = 100000
GOALS = [(450, 150, 1100), (500, 200, 1050), (550, 100, 1000), (450, 0, 1100)]


def row(name, kelvara_value, peer, unit, met, goal):
    print(f"row {name} {kelvara_value:.6g} {peer:.6g} {unit} {kelvara_value / peer:.4g} "
          f"{'yes' if met else 'no'} {goal}", flush=True)


def cpp_reference(bench, name):
    out = subprocess.run([bench, f"--benchmark_filter={name}$", "--benchmark_format=json",
                          "--benchmark_min_time=0.3"], capture_output=True, text=True, check=True).stdout
    return json.loads(out)["benchmarks"][0]


def cpp_fk_ns_per_row(bench):
    # cpu_time is per iteration of 100,000 rows, in the benchmark's unit (ms).
    return cpp_reference(bench, "BM_PythonRefFkRows")["cpu_time"] * 1e6 / ROWS


def fk_ns_per_row():
    r = np.arange(ROWS, dtype=float)[:, None]
    q = 2.5 * np.sin(7.0 * r + np.arange(6))
    times = []
    for _ in range(15):
        t0 = time.process_time()
        kelvara.fk("left", q)
        times.append(time.process_time() - t0)
    return statistics.median(times) / ROWS * 1e9


def plan_median_ms():
    ms = []
    for _ in range(3):
        for g in GOALS:
            for seed in range(1, 11):
                t0 = time.perf_counter()
                try:
                    kelvara.plan(*g, seed=seed)
                except kelvara.Error:
                    pass
                ms.append((time.perf_counter() - t0) * 1000)
    return statistics.median(ms)


def sweep_seconds(workers):
    here = os.path.dirname(os.path.abspath(__file__))
    sweep = os.path.join(here, "..", "examples", "sweep.py")
    with tempfile.TemporaryDirectory() as d:
        t0 = time.perf_counter()
        subprocess.run([sys.executable, sweep, "--x", "400", "600", "50", "--y", "0", "300", "100",
                        "--z", "1000", "1100", "100", "--runs", "--run-dir", ".", "--workers", str(workers),
                        "--csv", os.path.join(d, "s.csv")], check=True, capture_output=True)
        return time.perf_counter() - t0


def replay_seconds(form):
    """The 3-D replay of the sample run's record (60 simulated s): wall seconds and
    the record's simulated seconds."""
    with tempfile.TemporaryDirectory() as d:
        record = os.path.join(d, "r.csv")
        with kelvara.Simulation(".", record_every=1) as sim:
            sim.start()
            sim.move_left(450, 150, 1100, seed=1)
            sim.move_right(500, -300, 1000)
            sim.play("pass_sample.txt")
            sim.save_trajectory(record)
            simulated = sim.time
        t0 = time.perf_counter()
        subprocess.run([sys.executable, "-m", "kelvara.replay", record, "-o", os.path.join(d, "r" + form)],
                       check=True, capture_output=True)
        return time.perf_counter() - t0, simulated


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compare_python.py KELVARA_BENCH")
    bench = sys.argv[1]
    # Rounds of the two sides in turn, so that the machine's other load tilts
    # neither; the medians of the rounds are compared.
    cpp_fk, py_fk = [], []
    for _ in range(5):
        cpp_fk.append(cpp_fk_ns_per_row(bench))
        py_fk.append(fk_ns_per_row())
    cpp_fk, py_fk = statistics.median(cpp_fk), statistics.median(py_fk)
    print(f"python: fk of {ROWS} rows {py_fk:.1f} ns/row, C++ {cpp_fk:.1f} ns/row")
    row("py_fk_batch_vs_cpp", py_fk, cpp_fk, "ns/row", py_fk / cpp_fk <= 1.2, "<=1.2 (lower is better)")
    cpp_plan = cpp_reference(bench, "BM_PythonRefPlan/iterations:3")["median_ms"]
    py_plan = plan_median_ms()
    print(f"python: plan median {py_plan:.3f} ms, C++ {cpp_plan:.3f} ms")
    row("py_plan_vs_cpp", py_plan, cpp_plan, "ms", py_plan / cpp_plan <= 1.2, "<=1.2 (lower is better)")
    one = min(sweep_seconds(1) for _ in range(2))
    two = min(sweep_seconds(2) for _ in range(2))
    print(f"python: sweep of 40 goals with runs in {one:.2f} s on 1 worker process, {two:.2f} s on 2")
    row("py_sweep_speedup", one / two, 1.0, "x", one / two >= 1.7, ">=1.7 (higher is better)")
    for form in (".mp4", ".gif"):
        wall, simulated = replay_seconds(form)
        print(f"python: replay of a {simulated:.1f} simulated s record as {form} in {wall:.1f} s")
        row(f"py_replay_{form[1:]}_vs_simulated", wall, simulated, "s", wall <= 0.5 * simulated,
            "<=0.5 (lower is better)")


if __name__ == "__main__":
    main()
