"""Simulated-time runs from Python."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import kelvara
from conftest import cli


def session(run_dir, record_every=1):
    """The sample session of the README, from Python: its trajectory CSV."""
    with kelvara.Simulation(run_dir, record_every=record_every) as sim:
        sim.start()
        assert sim.time == pytest.approx(sim.steps * 0.01)
        path = sim.move_left(450, 150, 1100, seed=1)
        q = sim.move_right(500, -300, 1000)
        poses = sim.play(run_dir / "pass_sample.txt")
        sim.save_trajectory(run_dir / "py.csv")
        return path, q, poses, sim.trajectory, sim.joints, sim.steps


def test_a_session_is_the_clis_run_byte_for_byte(run_dir):
    path, q, poses, trajectory, joints, steps = session(run_dir)
    out, err, code = cli("run", "--seed", 1, "--left", 450, 150, 1100, "--right", 500, -300, 1000,
                         "--pass", "pass_sample.txt", "--record", "cli.csv", cwd=run_dir)
    assert code == 0, err
    assert (run_dir / "py.csv").read_bytes() == (run_dir / "cli.csv").read_bytes()
    assert f"in {steps} steps" in out
    assert trajectory.shape == (steps, len(kelvara.TRAJECTORY_COLUMNS))
    assert path.shape[1] == 6 and q.shape == (6,) and poses.shape == (3, 12)
    assert joints.shape == (2, 6)
    plan_out, _, _ = cli("plan", "--seed", 1, 450, 150, 1100)
    assert path.tolist() == [[float(v) for v in l.split()[2:]] for l in plan_out.splitlines() if l.startswith("path")]


def test_two_sessions_are_identical(run_dir):
    a = session(run_dir, record_every=10)
    b = session(run_dir, record_every=10)
    assert np.array_equal(a[3], b[3])
    assert np.array_equal(a[4], b[4])


def test_readings_properties_and_advance(run_dir):
    with kelvara.Simulation(run_dir, step=0.02) as sim:
        assert not sim.running
        sim.start()
        assert sim.running
        t, n = sim.time, sim.steps
        sim.advance(0.5)
        assert sim.steps - n == 25
        assert sim.time == pytest.approx(t + 0.5)
        assert sim.trajectory.shape == (0, 31)  # nothing recorded without record_every
        targets = sim.targets
        assert targets.shape == (2, 6)
        assert targets[0, 2] == pytest.approx(np.radians(229))
        assert sim.hands.shape == (2, 3)
        # From the initial posture to Start's targets at 0.4 rad/s; then every
        # joint rests within the servo's band of its (wrapped) target.
        sim.advance(20)
        wrapped = (sim.targets - sim.joints + np.pi) % (2 * np.pi) - np.pi
        assert np.all(np.abs(wrapped) <= np.radians(1) + 1e-9)
        sim.stop()
        assert not sim.running
        with pytest.raises(RuntimeError, match="not started"):
            sim.advance(1)
        sim.start()  # a new run on the same world
        assert sim.running


def test_start_settles_at_the_start_targets(run_dir):
    """start(settle=True) returns with both arms at their Start targets, so that a move plans from
    where kelvara.motion plans by default and takes as long as it says."""
    motion = kelvara.motion("left", 600, 150, 1250, seed=2)
    with kelvara.Simulation(run_dir) as sim:
        sim.start(settle=True)
        wrapped = (sim.targets - sim.joints + np.pi) % (2 * np.pi) - np.pi
        assert np.all(np.abs(wrapped) <= np.radians(1) + 1e-9)
        moved = sim.move("left", 600, 150, 1250, seed=2)
        assert moved.duration == pytest.approx(motion.duration, rel=0.03)
        sim.stop()
        sim.start()  # without settle: ready at the initial posture, on the way to the targets
        wrapped = (sim.targets - sim.joints + np.pi) % (2 * np.pi) - np.pi
        assert np.abs(wrapped).max() > 1
    with kelvara.Simulation(run_dir, manual=True) as sim:
        with pytest.raises(ValueError, match="never go to the Start targets"):
            sim.start(settle=True)


def test_errors_and_one_simulation_at_a_time(run_dir, tmp_path):
    with pytest.raises(ValueError, match="step"):
        kelvara.Simulation(run_dir, step=1e-7)
    with pytest.raises(ValueError, match="record_every"):
        kelvara.Simulation(run_dir, record_every=-1)
    with kelvara.Simulation(run_dir) as sim:
        with pytest.raises(RuntimeError, match="only one may exist"):
            kelvara.Simulation(run_dir)
        with pytest.raises(RuntimeError, match="not started"):
            sim.move_right(500, -300, 1000)
        sim.start()
        with pytest.raises(kelvara.NoSolution):
            sim.move_right(5000, 0, 0)
        with pytest.raises(kelvara.NoSolution):
            sim.move_left(5000, 0, 0, seed=1)
        with pytest.raises(FileNotFoundError):
            sim.play(run_dir / "missing.txt")
        with pytest.raises(OSError, match="not a regular file"):
            sim.play(run_dir)
        with pytest.raises(ValueError, match="seconds"):
            sim.advance(float("nan"))
        # Still usable after every error.
        sim.move_right(500, -300, 1000)
    with pytest.raises(RuntimeError, match="closed"):
        sim.start()
    os.remove(run_dir / "depth1.txt")
    with kelvara.Simulation(run_dir) as sim:
        with pytest.raises(FileNotFoundError, match="depth1.txt"):
            sim.start()
    with kelvara.Simulation(tmp_path / "nowhere") as sim:
        with pytest.raises(FileNotFoundError):
            sim.start()


def test_body_poses_ride_on_the_link_poses(run_dir):
    """The engine's bodies, held in a posture of the pass file's, lie along the chain that
    link_poses computes at the joint readings: the hand body (70 mm) ends at the hand point, the
    upper arm (400 mm) starts at the shoulder, and their capsule axes (z) run along the link's x;
    each is body_capsules' capsule at the readings."""
    left, right = [0.3, -0.8, 2.0, 0.4, -0.9, 0.6], [2.9, -2.0, -0.8, -0.3, 0.7, -0.5]
    kelvara.write_pass(run_dir / "hold.txt", np.array(left), np.array(right))
    with kelvara.Simulation(run_dir) as sim:
        with pytest.raises(RuntimeError, match="not started"):
            sim.body_poses("left")
        sim.start()
        sim.play(run_dir / "hold.txt")
        sim.advance(1.0)
        with pytest.raises(ValueError):
            sim.body_poses("middle")
        for row, arm in enumerate(("left", "right")):
            bodies = sim.body_poses(arm)
            links = kelvara.link_poses(arm, sim.joints[row])
            assert bodies.shape == (8, 4, 4)
            assert np.allclose(bodies[:, 3], [0, 0, 0, 1])
            for k in range(8):
                R = bodies[k, :3, :3]
                assert np.allclose(R @ R.T, np.eye(3), atol=1e-9)
            wrist, hand, shoulder = links[6, :3, 3], links[7, :3, 3], links[2, :3, 3]

            def ends(k, length):
                centre, z = bodies[k, :3, 3], bodies[k, :3, 2]
                return centre + z * length / 2, centre - z * length / 2

            far = max(ends(5, 70), key=lambda p: np.linalg.norm(p - wrist))
            assert np.linalg.norm(far - hand) < 0.5, arm
            near = min(ends(1, 400), key=lambda p: np.linalg.norm(p - shoulder))
            assert np.linalg.norm(near - shoulder) < 0.5, arm
            assert abs(abs(bodies[5, :3, 2] @ links[6, :3, 0]) - 1) < 1e-5, arm
            assert abs(abs(bodies[1, :3, 2] @ links[2, :3, 0]) - 1) < 1e-5, arm
            # Every body is the capsule that the safe motions test at the joint readings.
            capsules = kelvara.body_capsules(arm, sim.joints[row])
            for k, capsule in enumerate(capsules):
                a, b = capsule[:3], capsule[3:6]
                ends_k = ends(k, np.linalg.norm(b - a))
                gap = min(max(np.linalg.norm(ends_k[0] - a), np.linalg.norm(ends_k[1] - b)),
                          max(np.linalg.norm(ends_k[0] - b), np.linalg.norm(ends_k[1] - a)))
                assert gap < 0.5, (arm, kelvara.BODY_NAMES[k], gap)
        sim.stop()
        with pytest.raises(RuntimeError, match="not started"):
            sim.body_poses("right")
    with pytest.raises(RuntimeError, match="closed"):
        sim.body_poses("left")


def test_ctrl_c_ends_advance_and_leaves_the_run_usable(run_dir):
    with kelvara.Simulation(run_dir) as sim:
        sim.start()
        timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
        timer.start()
        t0 = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            sim.advance(1e6)
        assert time.monotonic() - t0 < 1.3
        timer.join()
        n = sim.steps
        sim.advance(0.1)
        assert sim.steps == n + 10
        sim.move_right(500, -300, 1000)


def test_obstacles_in_the_world_and_contacts(run_dir):
    # A table top 600 mm high sampled every 5 mm; a pass file that drives the
    # left hand 50 mm below its top.
    xs, ys = np.meshgrid(np.arange(250, 1255, 5.0), np.arange(-500, 505, 5.0))
    table = np.column_stack([xs.ravel(), ys.ravel(), np.full(xs.size, 600.0)])
    q = kelvara.ik("left", 550, 150, 550)
    (run_dir / "table.txt").write_text(
        "Left:" + ",".join("%.17g" % v for v in q) + ",Right:3.14,-2.16,-0.59,0,0,0\n")
    with kelvara.Simulation(run_dir, obstacles=table) as sim:
        sim.start()
        assert sim.contacts == {"robot_scene": 0, "arm_arm": 0, "first": None}
        sim.play(run_dir / "table.txt")
        contacts = sim.contacts
        first = contacts["first"]
        assert contacts["robot_scene"] > 0 and contacts["arm_arm"] == 0
        assert first["bodies"][0].startswith("left ") and first["bodies"][1] == "the scene"
        assert 1 < first["time"] < sim.time
    # The same scene from a file, and kelvara-cli's report of the same run.
    np.savetxt(run_dir / "table.xyz", table)
    with kelvara.Simulation(run_dir, obstacles=run_dir / "table.xyz") as sim:
        sim.start()
        sim.play(run_dir / "table.txt")
        assert sim.contacts == contacts
    out, err, code = cli("run", "--obstacles", "table.xyz", "--pass", "table.txt", cwd=run_dir)
    assert code == 0, err
    assert out.endswith("contacts: %d robot-scene, 0 arm-arm\nfirst contact at %.3f s: %s with the scene\n"
                        % (contacts["robot_scene"], first["time"], first["bodies"][0]))
    with pytest.raises(ValueError, match="obstacles"):
        kelvara.Simulation(run_dir, obstacles=np.zeros((3, 2)))
    with pytest.raises(FileNotFoundError):
        kelvara.Simulation(run_dir, obstacles=run_dir / "missing.xyz")
