"""Safe motions and the validity test from Python."""

import numpy as np
import pytest

import kelvara
from conftest import cli


def test_motion_is_the_clis_and_every_node_is_valid():
    motion = kelvara.motion("right", 650, -100, 900, seed=1)
    path = motion.path
    out, err, code = cli("motion", "right", 650, -100, 900, "--seed", 1)
    assert code == 0, err
    lines = out.splitlines()
    nodes = [[float(v) for v in line.split()[2:]] for line in lines[:-1]]
    assert np.allclose(path, nodes, rtol=0, atol=1e-8)
    assert lines[-1] == f"duration {motion.duration:.9g} s, length {motion.length:.9g} rad, {len(path)} nodes"
    left = np.radians([0, -67, 229, 0, -5.74, -89.96])
    assert all(kelvara.valid("right", q, other=left) for q in path)
    # The goal configuration is exactly the goal conversion's (wrapped into the limits).
    assert np.allclose(kelvara.fk("right", path[-1])[:3], [650, -100, 900], atol=0.01)
    assert np.array_equal(np.asarray(kelvara.motion("right", 650, -100, 900, seed=1)), path)
    # The trajectory: from the start at rest to the goal at rest, within the limits.
    q, v = motion.sample(0.01), motion.sample(0.01, speeds=True)
    assert np.allclose(q[0], path[0]) and np.allclose(q[-1], path[-1]) and np.allclose(v[[0, -1]], 0)
    assert motion.times[0] == 0 and motion.times[-1] == motion.duration and np.all(np.diff(motion.times) > 0)
    assert np.abs(v).max() <= 0.4 + 1e-9
    assert np.abs(np.diff(v, axis=0)).max() / 0.01 <= 1.0 * 1.001
    # More samples than an output may hold are refused, not allocated.
    with pytest.raises(ValueError, match=r"samples \(at most 10000000\)"):
        kelvara.motion("right", 650, -100, 900, seed=1, speed=0.1).sample(1e-6)


def test_failures_say_why():
    with pytest.raises(kelvara.NoSolution, match="no inverse kinematics solution for the left arm"):
        kelvara.motion("left", 5000, 0, 0)
    with pytest.raises(kelvara.NoPath, match="joint 1 at -94.29714° is outside -50..20"):
        kelvara.motion("left", 300, -100, 900)
    # A goal whose inverse kinematics answer misses it is refused before anything is planned.
    with pytest.raises(kelvara.NoSolution, match=r"22\.3 mm outside the arm's reach .*: the right arm would end 27\.3 mm"):
        kelvara.motion("right", 254, -140, 1330)
    with pytest.raises(kelvara.NoSolution, match=r"the wrist would have to bend -118\.0°"):
        kelvara.motion("left", 442, 92, 1320)
    with pytest.raises(kelvara.NoPath, match="collides: left link 6 with right link 3"):
        kelvara.motion("right", 500, 100, 1000)
    with pytest.raises(kelvara.NoPath, match="joint 1 at -94.29714° is outside -50..20"):
        kelvara.plan(300, -100, 900, seed=1)
    with pytest.raises(kelvara.NoSolution, match="no inverse kinematics solution"):
        kelvara.plan(5000, 0, 0, seed=1)
    # A goal walled in by points: the left Move's planner gives up; its goal configuration
    # itself holds some of them.
    d = np.random.default_rng(0).normal(size=(20000, 3))
    shell = np.array([450, 150, 1100]) + d / np.linalg.norm(d, axis=1)[:, None] * 150
    with pytest.raises(kelvara.NoPath, match=r"goal configuration collides with obstacle point [-0-9. ]+\(segment 3\)"):
        kelvara.plan(450, 150, 1100, seed=1, obstacles=shell)
    for bad in (dict(start=np.zeros(5)), dict(other=np.full(6, np.nan)), dict(clearance=-1)):
        with pytest.raises(ValueError):
            kelvara.motion("left", 450, 150, 1100, **bad)


def test_validity_with_clearance_and_the_other_arm():
    q = np.radians([0, -67, 229, 0, -5.74, -89.96])
    right = np.radians([180, -124, -34, 0, 0, 0])
    assert kelvara.valid("left", q)
    assert kelvara.valid("left", q, other=right)
    # The right arm's hand at the left arm's hand.
    into = kelvara.ik("right", *kelvara.fk("left", q))
    assert not kelvara.valid("left", q, other=into)
    assert not kelvara.valid("left", q, other=right, clearance=500)
    hand = kelvara.fk("left", q)[:3]
    assert not kelvara.valid("left", q, obstacles=hand[None, :])
