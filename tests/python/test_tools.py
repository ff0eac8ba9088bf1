"""The plot module, the progress line and the sweep examples."""

import csv
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import kelvara
from conftest import cli

EXAMPLES = os.environ.get("KELVARA_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def python(*args, cwd=None):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True, cwd=cwd, env=env)


def test_plot_draws_a_record(run_dir):
    _, err, code = cli("run", "--right", 500, -300, 1000, "--record", "r.csv", cwd=run_dir)
    assert code == 0, err
    p = python("-m", "kelvara.plot", run_dir / "r.csv", "-o", run_dir / "r.png")
    assert p.returncode == 0, p.stderr
    assert (run_dir / "r.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    (run_dir / "bad.csv").write_text("a,b\n1,2\n")
    p = python("-m", "kelvara.plot", run_dir / "bad.csv", "-o", run_dir / "bad.png")
    assert p.returncode == 1 and "not a trajectory record" in p.stderr


@pytest.mark.parametrize("tool", ["plot", "replay"])
def test_drawings_without_matplotlib_say_what_to_install(run_dir, tool):
    _, err, code = cli("run", "--right", 500, -300, 1000, "--record", "r.csv", cwd=run_dir)
    assert code == 0, err
    blocked = ("import sys; sys.modules['matplotlib'] = None; "
               f"from kelvara import {tool}; sys.exit({tool}.main(sys.argv[1:]))")
    p = python("-c", blocked, run_dir / "r.csv", "-o", run_dir / "r.png")
    assert p.returncode == 1
    assert "matplotlib is missing: scripts/install-deps.sh --plots" in p.stderr, p.stderr
    assert "Traceback" not in p.stderr
    assert not (run_dir / "r.png").exists()


def rows(path):
    with open(path, newline="") as f:
        return [{k: v for k, v in r.items() if k != "plan_ms"} for r in csv.DictReader(f)]


def test_sweep_agrees_on_local_processes_and_dask(run_dir):
    from dask.distributed import LocalCluster

    grid = ["--x", 400, 500, 100, "--y", 0, 300, 150, "--z", 1000, 1100, 100, "--runs", "--run-dir", run_dir]
    p = python(os.path.join(EXAMPLES, "sweep.py"), *grid, "--workers", 2, "--csv", run_dir / "local.csv",
               "--png", run_dir / "map.png")
    assert p.returncode == 0, p.stderr
    with LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        p = python(os.path.join(EXAMPLES, "sweep.py"), *grid, "--scheduler", cluster.scheduler_address,
                   "--csv", run_dir / "dask.csv")
    assert p.returncode == 0, p.stderr
    local, dask = rows(run_dir / "local.csv"), rows(run_dir / "dask.csv")
    assert len(local) == 12
    assert local == dask
    planned = [r for r in local if r["plan_ok"] == "1"]
    assert planned and all(float(r["hand_error_mm"]) < 100 for r in planned)
    assert (run_dir / "map.png").exists()


def test_the_motion_sweep_sorts_failures_by_their_fields(run_dir, scene):
    grid = ["--x", 400, 700, 150, "--y", -300, 300, 300, "--z", 700, 1000, 300]
    p = python(os.path.join(EXAMPLES, "sweep_motion.py"), "left", "--obstacles", scene, *grid, "--workers", 1,
               "--csv", run_dir / "m.csv", "--png", run_dir / "m.png")
    assert p.returncode == 0, p.stderr
    with open(run_dir / "m.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == 18
    planned = [r for r in rows if r["ok"] == "1"]
    failed = [r for r in rows if r["ok"] == "0"]
    assert planned and failed
    # Each failure as the exception's fields give it; a collision names its body and obstacle point.
    assert all(r["failure"] and r["reason"] for r in failed)
    for r in failed:
        if r["failure"] == "goal collides" and "obstacle point" in r["reason"]:
            assert r["body"].startswith("left ") and len(r["obstacle"].split()) == 3, r
    assert all(float(r["duration_s"]) > 0 for r in planned)
    assert p.stdout.startswith(f"18 goals, {len(planned)} planned\n")
    # The progress line: done of total, the rate, and at the end the time taken.
    assert "18/18 goals, " in p.stderr and ", done in " in p.stderr
    assert (run_dir / "m.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_progress_line_says_what_is_left():
    import io
    from kelvara.progress import Progress

    now = [0.0]
    out = io.StringIO()
    with Progress(100, "goals", stream=out, log_every=10, clock=lambda: now[0]) as progress:
        for _ in range(100):
            now[0] += 0.5
            progress.update()
    lines = out.getvalue().splitlines()
    # The first goal at once, then every 10 s (20 goals at 2 per second), then the end.
    assert lines[0] == "1/100 goals, 2.0/s, 50 s left"
    assert lines[1] == "21/100 goals, 2.0/s, 40 s left"
    assert lines[-1] == "100/100 goals, 2.0/s, done in 50 s"
    assert len(lines) == 6
    quiet = io.StringIO()
    with Progress(3, stream=quiet, quiet=True) as progress:
        progress.update(3)
    assert quiet.getvalue() == ""


def test_plot_refuses_bad_records_and_failed_writes(run_dir):
    _, err, code = cli("run", "--right", 500, -300, 1000, "--record", "r.csv", cwd=run_dir)
    assert code == 0, err
    lines = (run_dir / "r.csv").read_text().splitlines()
    cases = {"short.csv": (lines[:3] + [lines[3].rsplit(",", 1)[0]], "short.csv:4: 30 values, a row has 31"),
             "long.csv": (lines[:2] + [lines[2] + ",1"], "long.csv:3: 32 values, a row has 31"),
             "word.csv": (lines[:2] + [lines[2].replace(",", ",x,", 1).rsplit(",", 1)[0]],
                          "word.csv:3: L1 'x' is not a number"),
             "empty.csv": (lines[:1], "empty.csv:2: the record holds no rows")}
    for name, (content, message) in cases.items():
        (run_dir / name).write_text("\n".join(content) + "\n")
        p = python("-m", "kelvara.plot", run_dir / name, "-o", run_dir / "x.png")
        assert p.returncode == 1 and message in p.stderr, (name, p.stderr)
        assert "Traceback" not in p.stderr
    (run_dir / "out").mkdir()
    for target in (run_dir / "out", "/dev/full", run_dir / "missing" / "x.png"):
        p = python("-m", "kelvara.plot", run_dir / "r.csv", "-o", target)
        assert p.returncode == 1, target
    assert not (run_dir / "out.png").exists() and not (run_dir / "x.png").exists()
    assert [f for f in os.listdir(run_dir) if f.startswith(".kelvara-")] == []
    # The record it reads is not its picture, under whatever name.
    record = (run_dir / "r.csv").read_bytes()
    p = python("-m", "kelvara.plot", run_dir / "r.csv", "-o", f"{run_dir}/./r.csv")
    assert p.returncode == 1 and "is a file this command reads" in p.stderr, p.stderr
    assert (run_dir / "r.csv").read_bytes() == record


def test_plot_breaks_lines_at_the_seam():
    from kelvara.plot import broken_at_wraps

    curve, jumps = broken_at_wraps([170.0, 179.0, -179.0, -170.0, -175.0])
    assert jumps.tolist() == [1]
    assert np.isnan(curve[2]) and np.array_equal(curve[[0, 1, 3, 4, 5]], [170, 179, -179, -170, -175])
