"""The plot module and the sweep example."""

import csv
import math
import os
import subprocess
import sys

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


def rows(path):
    with open(path, newline="") as f:
        return [{k: v for k, v in r.items() if k != "plan_ms"} for r in csv.DictReader(f)]


def test_sweep_agrees_on_local_processes_and_dask(run_dir):
    from dask.distributed import LocalCluster

    grid = ["--x", 400, 500, 100, "--y", 0, 300, 150, "--z", 1000, 1100, 100, "--runs", "--run-dir", run_dir]
    p = python(os.path.join(EXAMPLES, "sweep.py"), *grid, "--workers", 2, "--csv", run_dir / "local.csv",
               "--png", run_dir / "map.png")
    assert p.returncode == 0, p.stderr
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        p = python(os.path.join(EXAMPLES, "sweep.py"), *grid, "--scheduler", cluster.scheduler_address,
                   "--csv", run_dir / "dask.csv")
    assert p.returncode == 0, p.stderr
    local, dask = rows(run_dir / "local.csv"), rows(run_dir / "dask.csv")
    assert len(local) == 12
    assert local == dask
    planned = [r for r in local if r["plan_ok"] == "1"]
    assert planned and all(float(r["hand_error_mm"]) < 100 for r in planned)
    assert (run_dir / "map.png").exists()
