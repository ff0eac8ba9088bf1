#!/usr/bin/python3
"""Workspace sweep of the left arm: for each goal of a grid, the goal
conversion and a seeded plan of the left Move's planning request (success,
path length, planning time), optionally a simulated-time run of the Move
(final hand error). Writes the rows as CSV and draws a success map of one
z-slice.

Runs in worker processes on this machine (--workers, default: one per core),
or on a Dask cluster with --scheduler ADDRESS (workers with any number of
threads; they need the package on their PYTHONPATH). Each worker process keeps
one kelvara.Simulation for --runs (the simulator's state is process-wide). A
progress line on stderr says how many goals are done, the rate and the time
left (--quiet: none).

    PYTHONPATH=build/python /usr/bin/python3 examples/sweep.py \\
        --x 300 650 50 --y -100 350 50 --z 900 1200 100 --csv sweep.csv --png sweep.png
"""

import argparse
import math
import os
import sys
import threading
import time

import numpy as np

import kelvara
from kelvara.progress import Progress
from kelvara.sweeps import draw_slice, grid, run_local, write_csv

COLUMNS = ["x", "y", "z", "seed", "ik_ok", "plan_ok", "nodes", "path_length_deg", "plan_ms",
           "hand_error_mm"]

class _ProcessLock:
    """A lock that travels as a new lock: Dask sends this script's globals to
    its workers by value, and a lock itself cannot be sent."""

    def __init__(self):
        self._lock = threading.Lock()

    def __reduce__(self):
        return (_ProcessLock, ())

    def __enter__(self):
        self._lock.acquire()

    def __exit__(self, *exc):
        self._lock.release()


# One Simulation per worker process, opened on its first run. A Dask worker
# runs several tasks at once on threads of one process: the lock keeps each
# goal's run (fresh start, Move, reading) whole.
_simulation = None
_simulation_lock = _ProcessLock()


def _run_move(run_dir, x, y, z, seed):
    """The final hand point of the goal's Move in a fresh run: every goal's Move
    starts from the same posture, whichever goals the worker ran before."""
    global _simulation
    with _simulation_lock:
        if _simulation is None:
            _simulation = kelvara.Simulation(run_dir)
        _simulation.stop()
        _simulation.start()
        _simulation.move_left(x, y, z, seed=seed)
        return _simulation.hands[0].copy()


def sweep_goal(task):
    """The row of one goal: task = (x, y, z, seed, run_dir or None)."""
    x, y, z, seed, run_dir = task
    row = {"x": x, "y": y, "z": z, "seed": seed, "ik_ok": 0, "plan_ok": 0, "nodes": 0,
           "path_length_deg": math.nan, "plan_ms": math.nan, "hand_error_mm": math.nan}
    try:
        kelvara.ik("left", x, y, z)
    except kelvara.NoSolution:
        return row
    row["ik_ok"] = 1
    t0 = time.perf_counter()
    try:
        path = kelvara.plan(x, y, z, seed=seed)
    except kelvara.Error:
        row["plan_ms"] = (time.perf_counter() - t0) * 1000
        return row
    row["plan_ms"] = (time.perf_counter() - t0) * 1000
    row["plan_ok"] = 1
    row["nodes"] = len(path)
    # From the fixed start configuration through every node, in degrees.
    nodes = np.vstack([kelvara.LEFT_MOVE_START, path])
    row["path_length_deg"] = float(np.sum(np.linalg.norm(np.diff(nodes, axis=0), axis=1)))
    if run_dir is not None:
        hand = _run_move(run_dir, x, y, z, seed)
        row["hand_error_mm"] = float(np.linalg.norm(hand - np.array([x, y, z], dtype=float)))
    return row


def tasks(args):
    run_dir = os.path.abspath(args.run_dir) if args.runs else None
    out = []
    for x in grid(args.x):
        for y in grid(args.y):
            for z in grid(args.z):
                out.append((x, y, z, args.seed + len(out), run_dir))
    return out


def run_dask(task_list, address, progress):
    from dask.distributed import Client, as_completed

    with Client(address) as client:
        futures = client.map(sweep_goal, task_list, pure=False)
        for _ in as_completed(futures):
            progress.update()
        return client.gather(futures)


def draw_map(rows, z, path):
    kinds = [("no goal conversion", "#bbbbbb", lambda r: not r["ik_ok"]),
             ("no path", "#d62728", lambda r: r["ik_ok"] and not r["plan_ok"]),
             ("planned", "#2ca02c", lambda r: r["plan_ok"])]
    draw_slice(rows, z, kinds, f"left arm: goals at z = {z} mm", path)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--x", type=int, nargs=3, default=[300, 650, 50], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--y", type=int, nargs=3, default=[-100, 350, 50], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--z", type=int, nargs=3, default=[900, 1200, 100], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--seed", type=int, default=1, help="seed of the first goal; goal i gets SEED + i")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes")
    p.add_argument("--scheduler", help="address of a Dask scheduler to run on instead")
    p.add_argument("--runs", action="store_true", help="also run each Move in simulated time")
    p.add_argument("--run-dir", default=".", help="run directory of the runs (RobotParam.txt, depth1.txt)")
    p.add_argument("--csv", default="sweep.csv")
    p.add_argument("--png", help="success map of one z-slice")
    p.add_argument("--slice-z", type=int, help="the z of the map (default: the middle of the z range)")
    p.add_argument("--quiet", action="store_true", help="no progress line on stderr")
    args = p.parse_args(argv)
    try:
        task_list = tasks(args)
    except ValueError as e:
        p.error(str(e))
    if args.workers < 1:
        p.error("--workers must be at least 1")
    t0 = time.perf_counter()
    with Progress(len(task_list), "goals", quiet=args.quiet) as progress:
        rows = (run_dask(task_list, args.scheduler, progress) if args.scheduler
                else run_local(sweep_goal, task_list, args.workers, progress))
    elapsed = time.perf_counter() - t0
    write_csv(rows, COLUMNS, args.csv)
    if args.png:
        zs = grid(args.z)
        z = args.slice_z if args.slice_z is not None else zs[len(zs) // 2]
        draw_map(rows, z, args.png)
    planned = sum(r["plan_ok"] for r in rows)
    print(f"{len(rows)} goals, {planned} planned, in {elapsed:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
