"""What the sweep examples share: a grid of goals, the goals run in worker
processes with a progress line, the rows as CSV and a map of one z-slice."""

import csv


def grid(spec):
    """FROM TO STEP as the values FROM, FROM + STEP, ... up to TO."""
    start, stop, step = spec
    if step <= 0:
        raise ValueError("a range's step must be positive")
    return list(range(start, stop + 1, step))


def run_local(work, task_list, workers, progress):
    """work(task) for every task, in order: here with one worker, else in that
    many fresh processes (the simulator's state must not be inherited
    half-used); `progress` counts each row."""
    rows = []
    if workers == 1:
        for t in task_list:
            rows.append(work(t))
            progress.update()
        return rows
    from concurrent.futures import ProcessPoolExecutor
    import multiprocessing

    with ProcessPoolExecutor(max_workers=workers, mp_context=multiprocessing.get_context("spawn")) as pool:
        for row in pool.map(work, task_list, chunksize=1):
            rows.append(row)
            progress.update()
    return rows


def write_csv(rows, columns, path):
    """The rows under their columns, floats to six significant digits."""
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=columns)
        w.writeheader()
        for r in rows:
            w.writerow({k: (f"{v:.6g}" if isinstance(v, float) else v) for k, v in r.items()})


def draw_slice(rows, z, kinds, title, path):
    """The goals at height z seen from above, a square each, coloured by the
    first of `kinds` (label, colour, pick(row)) that picks it."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sl = [r for r in rows if r["z"] == z]
    fig, ax = plt.subplots(figsize=(7, 6), constrained_layout=True)
    for label, colour, pick in kinds:
        pts = [r for r in sl if pick(r)]
        ax.scatter([r["y"] for r in pts], [r["x"] for r in pts], s=90, marker="s", color=colour, label=label)
    ax.set_xlabel("y (mm, to the robot's left)")
    ax.set_ylabel("x (mm, forward)")
    ax.invert_xaxis()
    ax.set_aspect("equal")
    ax.set_title(title)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=3, fontsize="small")
    ax.grid(True, alpha=0.3)
    fig.savefig(path, dpi=100)
    plt.close(fig)
