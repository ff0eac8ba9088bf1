#!/usr/bin/python3
"""Sweep of safe motions: for each hand goal of a grid, a seeded kelvara.motion
of one arm around a scene (success, duration, path length, planning time), and
for each failure its kind, body and obstacle as the exception's fields give
them, not parsed from its text. Writes the rows as CSV, prints the failures
counted by kind and by body, and draws a map of one z-slice.

Runs in worker processes (--workers, default: one per core); a progress line
on stderr says how many goals are done, the rate and the time left (--quiet:
none).

    PYTHONPATH=build/python /usr/bin/python3 examples/sweep_motion.py right \\
        --obstacles shelf.xyz --x 450 700 50 --y -400 -100 50 --z 850 1150 150 --csv motions.csv
"""

import argparse
import collections
import math
import os
import sys
import time

import kelvara
from kelvara.progress import Progress
from kelvara.sweeps import draw_slice, grid, run_local, write_csv

COLUMNS = ["x", "y", "z", "seed", "ok", "failure", "body", "obstacle", "duration_s", "length_rad", "nodes",
           "branch", "plan_ms", "reason"]

# The scene, loaded once per worker process.
_scenes = {}


def _scene(path):
    if path is None:
        return None
    if path not in _scenes:
        _scenes[path] = kelvara.load_obstacles(path)
    return _scenes[path]


def obstacle_text(obstacle):
    """A point as "X Y Z", a part or body by its name, nothing as ""."""
    if obstacle is None:
        return ""
    if isinstance(obstacle, tuple):
        return " ".join(f"{v:g}" for v in obstacle)
    return obstacle


def sweep_goal(task):
    """The row of one goal: task = (arm, x, y, z, seed, options)."""
    arm, x, y, z, seed, options = task
    row = {"x": x, "y": y, "z": z, "seed": seed, "ok": 0, "failure": "", "body": "", "obstacle": "",
           "duration_s": math.nan, "length_rad": math.nan, "nodes": 0, "branch": -1, "plan_ms": math.nan,
           "reason": ""}
    options = dict(options)
    obstacles = _scene(options.pop("obstacles"))
    t0 = time.perf_counter()
    try:
        motion = kelvara.motion(arm, x, y, z, seed=seed, obstacles=obstacles, **options)
    except kelvara.Error as e:
        row["plan_ms"] = (time.perf_counter() - t0) * 1000
        row.update(failure=e.failure or "", body=e.body or "", obstacle=obstacle_text(e.obstacle), reason=e.reason)
        return row
    row["plan_ms"] = (time.perf_counter() - t0) * 1000
    row.update(ok=1, duration_s=motion.duration, length_rad=motion.length, nodes=len(motion.path),
               branch=motion.branch)
    return row


def tasks(args):
    options = {"obstacles": os.path.abspath(args.obstacles) if args.obstacles else None,
               "clearance": args.clearance, "samples": args.samples,
               "free_axis": args.free_axis, "any_orientation": args.any_orientation}
    out = []
    for x in grid(args.x):
        for y in grid(args.y):
            for z in grid(args.z):
                out.append((args.arm, x, y, z, args.seed + len(out), options))
    return out


def summary(rows):
    """The failures counted by kind and, for collisions, by body."""
    lines = [f"{len(rows)} goals, {sum(r['ok'] for r in rows)} planned"]
    kinds = collections.Counter(r["failure"] for r in rows if not r["ok"])
    for kind, n in kinds.most_common():
        lines.append(f"  {n} {kind}")
    bodies = collections.Counter(r["body"] for r in rows if not r["ok"] and r["body"])
    if bodies:
        lines.append("  collisions by body: " + ", ".join(f"{body} {n}" for body, n in bodies.most_common()))
    return lines


def draw_map(rows, arm, z, path):
    import matplotlib

    colours = matplotlib.colormaps["tab10"]
    failures = sorted({r["failure"] for r in rows if r["z"] == z and not r["ok"]})
    kinds = [("planned", "#2ca02c", lambda r: r["ok"])]
    kinds += [(kind, colours(i % 7 + 3), lambda r, kind=kind: not r["ok"] and r["failure"] == kind)
              for i, kind in enumerate(failures)]
    draw_slice(rows, z, kinds, f"{arm} arm: safe motions to goals at z = {z} mm", path)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("arm", choices=["left", "right"])
    p.add_argument("--x", type=int, nargs=3, default=[400, 700, 100], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--y", type=int, nargs=3, default=[-300, 300, 100], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--z", type=int, nargs=3, default=[900, 1200, 150], metavar=("FROM", "TO", "STEP"))
    p.add_argument("--obstacles", help="the scene planned around (any obstacle file); default the table's edge")
    p.add_argument("--clearance", type=float, default=0.0, help="mm kept from everything")
    p.add_argument("--samples", type=int, default=20000, help="each search's budget of random samples")
    p.add_argument("--free-axis", action="store_true", help="the turn about the hand's axis free")
    p.add_argument("--any-orientation", action="store_true", help="the hand point only")
    p.add_argument("--seed", type=int, default=1, help="seed of the first goal; goal i gets SEED + i")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="local worker processes")
    p.add_argument("--csv", default="motions.csv")
    p.add_argument("--png", help="map of one z-slice")
    p.add_argument("--slice-z", type=int, help="the z of the map (default: the middle of the z range)")
    p.add_argument("--quiet", action="store_true", help="no progress line on stderr")
    args = p.parse_args(argv)
    try:
        task_list = tasks(args)
    except ValueError as e:
        p.error(str(e))
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if args.obstacles:
        try:
            _scene(os.path.abspath(args.obstacles))
        except (OSError, ValueError) as e:
            p.exit(1, f"{p.prog}: {e}\n")
    with Progress(len(task_list), "goals", quiet=args.quiet) as progress:
        rows = run_local(sweep_goal, task_list, args.workers, progress)
    write_csv(rows, COLUMNS, args.csv)
    if args.png:
        zs = grid(args.z)
        draw_map(rows, args.arm, args.slice_z if args.slice_z is not None else zs[len(zs) // 2], args.png)
    print("\n".join(summary(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
