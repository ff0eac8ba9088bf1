"""Paths, seeds, obstacle files and closed simulations: each fault gets the
exception Python users expect."""

import multiprocessing
import pickle
import re

import numpy as np
import pytest

import kelvara
from conftest import cli


def test_a_path_with_a_nul_is_refused(run_dir, tmp_path):
    good = tmp_path / "ok.xyz"
    good.write_text("300 150 1000\n")
    bad = str(good) + "\0.ignored"
    for call in (lambda: kelvara.load_obstacles(bad), lambda: kelvara.plan(450, 150, 1100, obstacles=bad),
                 lambda: kelvara.check(str(run_dir / "pass_sample.txt") + "\0x"),
                 lambda: kelvara.Simulation(str(run_dir) + "\0x")):
        with pytest.raises(ValueError, match="embedded null byte"):
            call()
    with kelvara.Simulation(run_dir, record_every=1) as sim:
        sim.start()
        for call in (lambda: sim.play(str(run_dir / "pass_sample.txt") + "\0x"),
                     lambda: sim.save_trajectory(str(tmp_path / "t.csv") + "\0x")):
            with pytest.raises(ValueError, match="embedded null byte"):
                call()
    assert not (tmp_path / "t.csv").exists()


def test_files_that_cannot_be_opened_raise_oserror(tmp_path):
    with pytest.raises(FileNotFoundError):
        kelvara.load_obstacles(tmp_path / "missing.xyz")
    with pytest.raises(FileNotFoundError):
        kelvara.plan(450, 150, 1100, obstacles=tmp_path / "missing.xyz")
    with pytest.raises(FileNotFoundError):
        kelvara.check(tmp_path / "missing.txt")


def test_a_byte_order_mark_is_skipped(tmp_path):
    f = tmp_path / "bom.xyz"
    f.write_bytes(b"\xef\xbb\xbf300 150 1000\n1 2 3\n")
    assert kelvara.load_obstacles(f).tolist() == [[300, 150, 1000], [1, 2, 3]]
    # Only at the start of the file.
    f.write_bytes(b"300 150 1000\n\xef\xbb\xbf1 2 3\n")
    with pytest.raises(ValueError, match="bom.xyz:2: expected three numbers"):
        kelvara.load_obstacles(f)


def test_any_integer_is_a_seed():
    expected = kelvara.plan(450, 150, 1100, seed=1)
    for seed in (np.int64(1), np.uint32(1), np.int8(1), True):
        assert np.array_equal(kelvara.plan(450, 150, 1100, seed=seed), expected)
    assert np.array_equal(kelvara.random(np.uint64(7), 3), kelvara.random(7, 3))
    for seed, error in ((1.5, TypeError), ("1", TypeError), (-1, ValueError), (2**32, ValueError),
                        (np.int64(-1), ValueError)):
        with pytest.raises(error):
            kelvara.plan(450, 150, 1100, seed=seed)


def test_module_functions_go_to_worker_processes():
    for f in (kelvara.fk, kelvara.ik, kelvara.plan, kelvara.collide, kelvara.check, kelvara.random,
              kelvara.load_obstacles, kelvara.builtin_obstacles):
        assert pickle.loads(pickle.dumps(f)) is f
    q = np.zeros((3, 6))
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        poses = pool.starmap(kelvara.fk, [("left", q), ("right", q)])
    assert np.array_equal(poses[0], kelvara.fk("left", q))
    assert np.array_equal(poses[1], kelvara.fk("right", q))


def test_a_closed_simulation_has_no_readings(run_dir):
    sim = kelvara.Simulation(run_dir)
    sim.start()
    sim.close()
    for name in ("joints", "targets", "hands", "time", "steps", "trajectory"):
        with pytest.raises(RuntimeError, match="closed"):
            getattr(sim, name)
    assert not sim.running
    sim.close()  # closing twice is harmless


def test_write_pass_is_played_as_written(run_dir):
    path = np.radians(kelvara.plan(450, 150, 1100, seed=1))
    right = np.radians([180, -124, -34, 0, 0, 0])
    target = run_dir / "planned.txt"
    kelvara.write_pass(target, path, right)
    lines = target.read_text().splitlines()
    assert len(lines) == len(path) and lines[0].startswith("Left:") and ",Right:3.14159265," in lines[0]
    assert kelvara.check(target) == [] or all(f["kind"] != "malformed" for f in kelvara.check(target))
    with kelvara.Simulation(run_dir) as sim:
        sim.start()
        poses = sim.play(target)
    assert np.allclose(poses[:, :6], path, atol=1e-6) and np.allclose(poses[:, 6:], right, atol=1e-6)
    for left, right_rows, error in ((path, np.zeros((3, 6)), "same number of rows"),
                                    (np.full((2, 6), 1e39), right, "single precision"),
                                    (np.zeros((2, 5)), right, "shape")):
        with pytest.raises(ValueError, match=error):
            kelvara.write_pass(run_dir / "bad.txt", left, right_rows)
    assert not (run_dir / "bad.txt").exists()


def test_written_files_replace_only_regular_files(run_dir, tmp_path):
    tmp_path = tmp_path / "out"
    tmp_path.mkdir()
    (tmp_path / "dir").mkdir()
    link = tmp_path / "link.txt"
    link.symlink_to(tmp_path / "elsewhere.txt")
    keep = tmp_path / "keep.txt"
    keep.write_text("old\n")
    keep.chmod(0o640)
    with kelvara.Simulation(run_dir, record_every=10) as sim:
        sim.start()
        for target in (tmp_path / "dir", link, "/dev/null", tmp_path / "missing" / "t.csv"):
            with pytest.raises(OSError):
                sim.save_trajectory(target)
            with pytest.raises(OSError):
                kelvara.write_pass(target, np.zeros(6), np.zeros(6))
        sim.save_trajectory(keep)
    assert keep.read_text().startswith("t,L1,") and (keep.stat().st_mode & 0o777) == 0o640
    assert not (tmp_path / "elsewhere.txt").exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dir", "keep.txt", "link.txt"]


def test_ctrl_c_ends_a_long_plan():
    import os
    import signal
    import threading
    import time

    # A goal walled in by a dense shell of points: the planner searches until it gives up.
    rng = np.random.default_rng(0)
    d = rng.normal(size=(1_000_000, 3))
    shell = np.array([450, 150, 1100]) + d / np.linalg.norm(d, axis=1)[:, None] * 150
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    t0 = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        kelvara.plan(450, 150, 1100, seed=1, obstacles=shell)
    timer.join()
    assert time.monotonic() - t0 < 2.5


def test_save_trajectory_keeps_the_runs_own_inputs(run_dir, tmp_path):
    """The files the run reads, under any name, are not replaced by its record."""
    scene = tmp_path / "scene.xyz"
    scene.write_text("2000 2000 2000\n")
    inputs = [run_dir / "RobotParam.txt", run_dir / "depth1.txt", scene, run_dir / "pass_sample.txt"]
    before = {p: p.read_bytes() for p in inputs}
    with kelvara.Simulation(run_dir, record_every=10, obstacles=scene) as sim:
        sim.start()
        sim.play(run_dir / "pass_sample.txt")
        for target in [*inputs, f"{run_dir}/./pass_sample.txt", f"{tmp_path}/../{tmp_path.name}/scene.xyz"]:
            with pytest.raises(OSError, match="is a file this command reads"):
                sim.save_trajectory(target)
        sim.save_trajectory(run_dir / "run.csv")
    assert {p: p.read_bytes() for p in inputs} == before
    assert (run_dir / "run.csv").read_text().startswith("t,L1,")


def test_the_cli_and_python_take_the_same_goal_values(run_dir, tmp_path):
    # ik's six values: finite and within 1e7 mm or degrees, in both, with the range named.
    for args, message in [((450, 150, 1100, 0, 0, 1e9), "yaw 1e+09 is outside -10000000..10000000 degrees"),
                          ((2e7, 150, 1100, 0, 0, 0), "x 20000000 is outside -10000000..10000000 mm")]:
        for extra in ([], ["--all"]):
            out, err, code = cli("ik", "left", *args, *extra, cwd=run_dir)
            assert code == 64 and message in err, err
        for all_ in (False, True):
            with pytest.raises(ValueError, match=re.escape(message)):
                kelvara.ik("left", *args, all=all_)
        with pytest.raises(ValueError, match=re.escape("goals row 0: " + message)):
            kelvara.ik("left", np.array([args], dtype=float))
    # A mesh spacing is a number of mm, and only with a scene to sample.
    with pytest.raises(TypeError, match="mesh_spacing must be a number of mm, not bool"):
        kelvara.load_obstacles(tmp_path / "none.xyz", mesh_spacing=True)
    for args in (["check", "pass_sample.txt"], ["plan", "450", "150", "1100"], ["motion", "left", "450", "150", "1100"],
                 ["camera", "-o", "d.txt"], ["run"]):
        out, err, code = cli(*args, "--mesh-spacing", "2", cwd=run_dir)
        assert code == 64 and "--mesh-spacing needs --obstacles FILE" in err, (args, err)
