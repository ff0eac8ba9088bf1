"""Plots a trajectory record of ``kelvara-cli run --record`` (or of
``Simulation.save_trajectory``): one panel per arm with the six joint readings
over simulated time as solid lines and their targets dashed, in degrees, and a
third panel with both hand points' x, y and z.

    python3 -m kelvara.plot RECORD.csv -o OUT.png
"""

import argparse
import os
import sys
import tempfile

import numpy as np


class RecordError(ValueError):
    """A record that cannot be read: the message names the file and line."""


def read_record(path):
    """The record's rows as a dict of column name -> array. A record that is
    not one raises RecordError with ``file:line: what``."""
    from . import TRAJECTORY_COLUMNS

    width = len(TRAJECTORY_COLUMNS)
    with open(path, encoding="ascii", errors="replace") as f:
        header = f.readline().rstrip("\r\n").split(",")
        if tuple(header) != TRAJECTORY_COLUMNS:
            raise RecordError(f"{path}:1: not a trajectory record (header {','.join(header[:4])}...)")
        rows = []
        for number, line in enumerate(f, start=2):
            fields = line.rstrip("\r\n").split(",")
            if len(fields) != width:
                raise RecordError(f"{path}:{number}: expected {width} values, found {len(fields)}")
            try:
                rows.append([float(v) for v in fields])
            except ValueError:
                raise RecordError(f"{path}:{number}: a value is not a number") from None
    if not rows:
        raise RecordError(f"{path}:2: the record holds no rows")
    data = np.array(rows, dtype=float)
    return {name: data[:, i] for i, name in enumerate(header)}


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


def write_atomically(path, write):
    """Writes the file through a temporary file beside it, renamed into place:
    a failed write leaves nothing half-written. Only a regular file (or none)
    is written over."""
    path = os.fspath(path)
    mode = 0o666 & ~_umask()
    if os.path.exists(path):
        if not os.path.isfile(path):
            raise OSError(f"{path}: not a regular file")
        mode = os.stat(path).st_mode & 0o7777
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".kelvara-", suffix=os.path.splitext(path)[1])
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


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
        write_atomically(out, lambda f: fig.savefig(f, dpi=100, format="png"))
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
        plot(record, args.output, args.title)
    except (OSError, ValueError) as e:
        print(f"kelvara.plot: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
