"""Safe motions executed: run --move and Simulation.move, judged from the record."""

import numpy as np
import pytest

import kelvara
from conftest import cli

SCENE_GOALS = [("750 -150 750", 1), ("750 -150 750", 2), ("600 150 1300", 1), ("450 200 1300", 3),
               ("700 -150 700", 2)]


def record(path):
    data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    return {name: data[:, i] for i, name in enumerate(kelvara.TRAJECTORY_COLUMNS)}


@pytest.mark.parametrize("goal,seed", SCENE_GOALS)
def test_a_move_arrives_within_limits_and_touches_nothing(run_dir, scene, goal, seed):
    out, err, code = cli("run", "--seed", seed, "--obstacles", scene, "--move", "left", *goal.split(),
                         "--record", "r.csv", cwd=run_dir)
    assert code == 0, err
    assert "contacts: 0 robot-scene, 0 arm-arm" in out
    hand = [float(v) for v in next(l for l in out.splitlines() if l.startswith("hand")).split()[2:5]]
    assert np.linalg.norm(np.subtract(hand, [float(v) for v in goal.split()])) < 1.0
    r = record(run_dir / "r.csv")
    wrap = lambda a: (a + np.pi) % (2 * np.pi) - np.pi  # noqa: E731
    targets = np.stack([r[f"TL{j}"] for j in range(1, 7)], axis=1)
    readings = np.stack([r[f"L{j}"] for j in range(1, 7)], axis=1)
    dt = np.diff(r["t"])
    # The followed trajectory is what the targets show from the row where the mover set them to
    # its start (their last jump: before it, the Start targets) to the end.
    jumps = np.flatnonzero(np.abs(wrap(np.diff(targets, axis=0))).max(axis=1) / dt > 0.5)
    begin = jumps[-1] + 1 if len(jumps) else 0
    followed, arm, dt = targets[begin:], readings[begin:], dt[begin:]
    speed = wrap(np.diff(followed, axis=0)) / dt[:, None]
    assert np.abs(speed).max() <= 0.4 * 1.01
    accel = np.diff(speed, axis=0) / dt[1:, None]
    assert np.abs(accel).max() <= 1.0 * 1.01
    assert len(followed) > 100
    # The arm tracks it within a degree throughout, and its own speed keeps the limit too.
    assert np.degrees(np.abs(wrap(arm - followed))).max() < 1.0
    assert np.abs(wrap(np.diff(arm, axis=0)) / dt[:, None]).max() <= 0.4 * 1.01
    # And the pass file of the same motion checks clean, at the default sampling and the finest.
    _, err, code = cli("motion", "left", *goal.split(), "--seed", seed, "--obstacles", scene, "--pass-out",
                       run_dir / "m.txt")
    assert code == 0, err
    for resolution in ([], ["--resolution", "0.01"]):
        out, _, code = cli("check", run_dir / "m.txt", "--obstacles", scene, *resolution)
        assert code == 0, out


def test_identical_moves_give_identical_bytes(run_dir):
    runs = []
    for name in ("a.csv", "b.csv"):
        out, err, code = cli("run", "--seed", 4, "--move", "right", 650, -100, 900, "--move", "left", 450, 150, 1100,
                             "--record", name, cwd=run_dir)
        assert code == 0, err
        runs.append((out, (run_dir / name).read_bytes()))
    assert runs[0] == runs[1]
    assert runs[0][0].count("motion: duration") == 2


def test_simulation_move_returns_the_motion_it_followed(run_dir, scene):
    with kelvara.Simulation(run_dir, obstacles=scene, record_every=1) as sim:
        sim.start()
        with pytest.raises(kelvara.NoPath, match="collides: left link [0-9] with right link"):
            sim.move("right", 420, 120, 1150, seed=1)
        motion = sim.move("left", 750, -150, 750, seed=1)
        assert isinstance(motion, kelvara.Motion)
        final = motion.path[-1]
        assert np.degrees(np.abs((sim.joints[0] - final + np.pi) % (2 * np.pi) - np.pi)).max() <= 0.05
        assert sim.contacts["robot_scene"] == 0
    with kelvara.Simulation(run_dir, manual=True) as sim:
        sim.start()
        with pytest.raises(RuntimeError, match="manual mode"):
            sim.move("left", 450, 150, 1100)


def test_simulation_moves_both_arms_and_takes_the_timing_options(run_dir):
    empty = run_dir / "empty.xyz"
    empty.write_text("")
    with kelvara.Simulation(run_dir, obstacles=empty) as sim:
        sim.start(settle=True)
        motion = sim.move("both", left=(650, -100, 900), right=(650, 100, 900), seed=1, speed=0.8, accel=2.0,
                          clearance=2.0)
        assert motion.path.shape[1] == 12
        assert np.allclose(sim.hands[0][:3], [650, -100, 900], atol=0.5)
        assert np.allclose(sim.hands[1][:3], [650, 100, 900], atol=0.5)
        assert sim.contacts["robot_scene"] == 0 and sim.contacts["arm_arm"] == 0
        with pytest.raises(ValueError, match="clearance"):
            sim.move("left", 650, -150, 850, clearance=-1)
