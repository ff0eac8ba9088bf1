#!/usr/bin/python3
"""Draws an obstacle scene and the left hand's way along a planned pass file
(the hand points come from `kelvara-cli fk left`), from above and from the
side, into a PNG. Needs matplotlib (Debian: python3-matplotlib).

    scripts/draw-scene.py KELVARA_CLI SCENE PASS OUT.png [--goal X Y Z] [--free PASS]

--goal marks the hand goal the path was planned for (mm); --free draws, for
comparison, a path planned for the same goal without the scene.
"""
import argparse
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from scene_views import draw_scene_views  # noqa: E402


def read_scene(path):
    points = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].replace(",", " ").split()
            if line:
                points.append(tuple(float(v) for v in line))
    return points


def hand_points(cli, pass_path):
    hands = []
    with open(pass_path) as f:
        for line in f:
            left = line.strip().split(",Right:")[0][len("Left:"):].split(",")
            out = subprocess.run([cli, "fk", "left"] + left, check=True, capture_output=True, text=True).stdout
            hands.append(tuple(float(v) for v in out.split()[:3]))
    return hands


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("scene")
    parser.add_argument("passfile")
    parser.add_argument("out")
    parser.add_argument("--goal", nargs=3, type=float)
    parser.add_argument("--free")
    args = parser.parse_args()
    scene_path, pass_path, goal = args.scene, args.passfile, args.goal
    scene = read_scene(scene_path)
    hands = hand_points(args.cli, pass_path)
    free = hand_points(args.cli, args.free) if args.free else None

    fig, views = draw_scene_views(plt, scene, (11, 4.4))
    for ax, (a, b) in views:
        if free:
            ax.plot([h[a] for h in free], [h[b] for h in free], "--", color="tab:gray", linewidth=1.2,
                    label="the same request without the scene")
        ax.plot([h[a] for h in hands], [h[b] for h in hands], "-o", color="tab:red", markersize=3, linewidth=1.5,
                label="left hand along the path")
        ax.plot(hands[0][a], hands[0][b], "s", color="tab:blue", markersize=8, label="start")
        if goal:
            ax.plot(goal[a], goal[b], "*", color="tab:green", markersize=14, label="goal")
    top = views[0][0]
    top.legend(loc="upper left", fontsize=7)
    fig.suptitle("%s: %d points; %s: %d waypoints" % (scene_path.split("/")[-1], len(scene),
                                                     pass_path.split("/")[-1], len(hands)))
    fig.tight_layout()
    fig.savefig(args.out, dpi=90)
    return 0


if __name__ == "__main__":
    sys.exit(main())
