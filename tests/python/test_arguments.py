"""Paths, seeds, obstacle files and closed simulations: each fault gets the
exception Python users expect."""

import multiprocessing
import pickle

import numpy as np
import pytest

import kelvara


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
