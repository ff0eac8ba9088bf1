#!/usr/bin/python3
"""Draws one goal of an obstacle scene as `plan` gives it and as `motion` gives
it: the left hand's executed way in both runs, from above and from behind the
robot, with both runs' simulated durations, into a PNG. Needs the built Python
package and matplotlib (Debian: python3-matplotlib).

    scripts/draw-motion.py BUILD_DIR SCENE OUT.png [--goal X Y Z] [--seed SEED]

The plan's path (plan --seed SEED --obstacles SCENE, saved as --pass-out saves
it) is played as `run --obstacles SCENE --pass FILE` plays it; the motion is
`run --seed SEED --obstacles SCENE --move left X Y Z`. Both in simulated time,
from the ready robot; the durations run from the action's command to its end.
"""
import argparse
import os
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scene_views import draw_scene_views  # noqa: E402

# The right arm's Start target, as plan --pass-out writes it beside the path (degrees).
RIGHT_START_DEG = (180, -124, -34, 0, 0, 0)


def executed(kelvara, run_dir, scene, action):
    """The left hand's points (mm) from the command of the action to its end, the seconds it took
    and the contact monitor's counts."""
    with kelvara.Simulation(run_dir, obstacles=scene, record_every=1) as sim:
        sim.start()
        begin = sim.time
        result = action(sim)
        rows = sim.trajectory
        seconds = sim.time - begin
        contacts = sim.contacts
    t = rows[:, kelvara.TRAJECTORY_COLUMNS.index("t")]
    columns = [kelvara.TRAJECTORY_COLUMNS.index(c) for c in ("HLX", "HLY", "HLZ")]
    return rows[t >= begin - 1e-9][:, columns], seconds, contacts, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("scene")
    parser.add_argument("out")
    parser.add_argument("--goal", nargs=3, type=float, default=[750, -150, 750])
    parser.add_argument("--seed", type=int, default=2)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import kelvara

    run_dir = os.path.join(args.build, "run")
    scene = kelvara.load_obstacles(args.scene)
    goal = args.goal
    path = kelvara.plan(*(int(v) for v in goal), seed=args.seed, obstacles=scene)
    with tempfile.TemporaryDirectory() as tmp:
        pass_path = os.path.join(tmp, "plan.txt")
        kelvara.write_pass(pass_path, np.radians(np.vstack([kelvara.LEFT_MOVE_START, path])),
                           np.radians(RIGHT_START_DEG))
        planned, plan_s, plan_contacts, _ = executed(kelvara, run_dir, scene, lambda sim: sim.play(pass_path))
    moved, move_s, move_contacts, motion = executed(
        kelvara, run_dir, scene, lambda sim: sim.move("left", *goal, seed=args.seed))

    fig, views = draw_scene_views(plt, scene, (11, 4.6))
    for ax, (a, b) in views:
        ax.plot(goal[a], goal[b], "*", color="tab:green", markersize=12, label="goal", zorder=1)
        ax.plot(planned[:, a], planned[:, b], "-", color="tab:red", linewidth=1.3,
                label="plan: %d nodes played, %.1f s, %d contacts" % (len(path), plan_s, plan_contacts["robot_scene"]
                                                                    + plan_contacts["arm_arm"]))
        ax.plot(moved[:, a], moved[:, b], "-", color="tab:blue", linewidth=2.0,
                label="motion: %d nodes, %.1f s, %d contacts" % (len(motion), move_s, move_contacts["robot_scene"]
                                                               + move_contacts["arm_arm"]))
        ax.plot(moved[0, a], moved[0, b], "s", color="black", markersize=7, label="the ready robot's hand")
    top = views[0][0]
    top.legend(loc="upper left", fontsize=7)
    fig.suptitle("%s, left hand to %g %g %g, seed %d: executed ways and simulated seconds"
                 % (os.path.basename(args.scene), *goal, args.seed))
    fig.tight_layout()
    fig.savefig(args.out, dpi=90)
    print("plan: %d nodes, %.3f s; motion: %d nodes, %.3f s" % (len(path), plan_s, len(motion), move_s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
