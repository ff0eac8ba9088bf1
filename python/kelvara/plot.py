"""Plots a trajectory record of ``kelvara-cli run --record`` (or of
``Simulation.save_trajectory``): one panel per arm with the six joint readings
over simulated time as solid lines and their targets dashed, in degrees, and a
third panel with both hand points' x, y and z.

    python3 -m kelvara.plot RECORD.csv -o OUT.png
"""

import argparse
import sys

import numpy as np

from .records import RecordError, read_record_rows, write_replacing  # noqa: F401


def read_record(path):
    """The record's rows as a dict of column name -> array; RecordError naming
    the file and line of the first malformed row."""
    from . import TRAJECTORY_COLUMNS

    data = read_record_rows(path)
    return {name: data[:, i] for i, name in enumerate(TRAJECTORY_COLUMNS)}


def wrapped_degrees(radians):
    """Angles in degrees folded into [-180, 180), as the servo folds its targets."""
    return (np.degrees(radians) + 180.0) % 360.0 - 180.0


def broken_at_wraps(degrees):
    """The curve with a gap where it jumps across the +-180 degree seam, so that
    a joint turning past it draws no full-height line."""
    out = np.array(degrees, dtype=float)
    jumps = np.flatnonzero(np.abs(np.diff(out)) > 180.0)
    return np.insert(out, jumps + 1, np.nan), jumps


def with_gaps(t, jumps):
    return np.insert(np.asarray(t, dtype=float), jumps + 1, np.nan)


def plot(record, out, title=None, inputs=()):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    t = record["t"]
    fig, axes = plt.subplots(3, 1, figsize=(10, 11), sharex=True, constrained_layout=True)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for ax, arm, prefix in ((axes[0], "left", "L"), (axes[1], "right", "R")):
        for j in range(6):
            c = colours[j % len(colours)]
            reading, jumps = broken_at_wraps(np.degrees(record[f"{prefix}{j + 1}"]))
            ax.plot(with_gaps(t, jumps), reading, color=c, lw=1.4, label=f"joint {j + 1}")
            target, jumps = broken_at_wraps(wrapped_degrees(record[f"T{prefix}{j + 1}"]))
            ax.plot(with_gaps(t, jumps), target, color=c, lw=1.0, ls="--")
        ax.set_ylabel("angle (deg)")
        ax.set_title(f"{arm} arm: joint readings (solid) and targets (dashed, wrapped as the servo takes them)")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right", ncol=6, fontsize="small")
    ax = axes[2]
    for k, axis in enumerate("XYZ"):
        ax.plot(t, record[f"HL{axis}"], color=colours[k], lw=1.4, label=f"left {axis.lower()}")
        ax.plot(t, record[f"HR{axis}"], color=colours[3 + k], lw=1.2, ls=":", label=f"right {axis.lower()}")
    ax.set_ylabel("hand point (mm, robot frame)")
    ax.set_xlabel("simulated time (s)")
    ax.set_title("hand points: left (solid) and right (dotted)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper right", ncol=6, fontsize="small")
    if title:
        fig.suptitle(title)
    try:
        write_replacing(out, lambda path: fig.savefig(path, dpi=100, format="png"), inputs)
    finally:
        plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kelvara.plot", description=__doc__.split("\n\n")[0])
    parser.add_argument("record", help="trajectory record (CSV)")
    parser.add_argument("-o", "--output", required=True, help="picture to write (PNG, written whole or not at all)")
    parser.add_argument("--title", help="title above the panels")
    args = parser.parse_args(argv)
    try:
        record = read_record(args.record)
        plot(record, args.output, args.title, inputs=(args.record,))
    except (OSError, ValueError) as e:
        print(f"kelvara.plot: {e}", file=sys.stderr)
        return 1
    except ImportError as e:
        print(f"kelvara.plot: {(e.name or str(e)).split('.')[0]} is missing: scripts/install-deps.sh --plots installs what the "
              "drawings need", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
