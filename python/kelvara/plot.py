"""Plots a trajectory record of ``kelvara-cli run --record`` (or of
``Simulation.save_trajectory``): one panel per arm with the six joint readings
over simulated time as solid lines and their targets dashed, in degrees, and a
third panel with both hand points' x, y and z.

    python3 -m kelvara.plot RECORD.csv -o OUT.png
"""

import argparse
import sys

import numpy as np



def read_record(path):
    """The record's rows as a dict of column name -> array."""
    from . import TRAJECTORY_COLUMNS

    with open(path, encoding="ascii") as f:
        header = f.readline().strip().split(",")
    if tuple(header) != TRAJECTORY_COLUMNS:
        raise ValueError(f"{path}: not a trajectory record (header {','.join(header[:4])}...)")
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    if data.shape[0] == 0:
        raise ValueError(f"{path}: the record holds no rows")
    return {name: data[:, i] for i, name in enumerate(header)}


def wrapped_degrees(radians):
    """Angles in degrees folded into [-180, 180), as the servo folds its targets."""
    return (np.degrees(radians) + 180.0) % 360.0 - 180.0


def plot(record, out, title=None):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    t = record["t"]
    fig, axes = plt.subplots(3, 1, figsize=(10, 11), sharex=True, constrained_layout=True)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for ax, arm, prefix in ((axes[0], "left", "L"), (axes[1], "right", "R")):
        for j in range(6):
            c = colours[j % len(colours)]
            ax.plot(t, np.degrees(record[f"{prefix}{j + 1}"]), color=c, lw=1.4, label=f"joint {j + 1}")
            ax.plot(t, wrapped_degrees(record[f"T{prefix}{j + 1}"]), color=c, lw=1.0, ls="--")
        ax.set_ylabel("angle (deg)")
        ax.set_title(f"{arm} arm: joint readings (solid) and targets (dashed, wrapped as the servo takes them)")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right", ncol=6, fontsize="small")
    ax = axes[2]
    for k, axis in enumerate("XYZ"):
        c = colours[k]
        ax.plot(t, record[f"HL{axis}"], color=c, lw=1.4, label=f"left {axis.lower()}")
        ax.plot(t, record[f"HR{axis}"], color=c, lw=1.0, ls=":", label=f"right {axis.lower()}")
    ax.set_ylabel("hand point (mm, robot frame)")
    ax.set_xlabel("simulated time (s)")
    ax.set_title("hand points: left (solid) and right (dotted)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper right", ncol=6, fontsize="small")
    if title:
        fig.suptitle(title)
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kelvara.plot", description=__doc__.split("\n\n")[0])
    parser.add_argument("record", help="trajectory record (CSV)")
    parser.add_argument("-o", "--output", required=True, help="picture to write (PNG)")
    parser.add_argument("--title", help="title above the panels")
    args = parser.parse_args(argv)
    try:
        record = read_record(args.record)
        plot(record, args.output, args.title)
    except (OSError, ValueError) as e:
        print(f"kelvara.plot: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
