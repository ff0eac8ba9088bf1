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
    nodes = [[float(v) for v in line.split()[2:]] for line in lines[:-2]]
    assert np.allclose(path, nodes, rtol=0, atol=1e-8)
    assert lines[-2] == f"duration {motion.duration:.9g} s, length {motion.length:.9g} rad, {len(path)} nodes"
    assert lines[-1] == f"goal: {motion.goal}" and motion.branch in range(8)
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
    with pytest.raises(kelvara.NoSolution, match="for the left arm: it lies 4205.7 mm outside the arm's reach"):
        kelvara.motion("left", 5000, 0, 0)
    with pytest.raises(ValueError, match="samples must be a whole number from 100 to 10000000"):
        kelvara.motion("left", 450, 150, 1100, samples=10)
    with pytest.raises(kelvara.NoPath, match="joint 1 at -94.29714° is outside -50..20"):
        kelvara.motion("left", 300, -100, 900)
    # A goal whose inverse kinematics answer misses it is refused before anything is planned.
    with pytest.raises(kelvara.NoSolution, match=r"22\.3 mm outside the arm's reach .*: the right arm would end 27\.3 mm"):
        kelvara.motion("right", 254, -140, 1330)
    # The Moves' conversion clamps this wrist and misses; the same branch unclamped reaches it.
    assert kelvara.motion("left", 442, 92, 1320, seed=1).branch == 3
    with pytest.raises(kelvara.NoPath, match="collides: left link 2 with right link 2 .and none of the goal's other 7"):
        kelvara.motion("right", 400, 170, 1200, seed=1)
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
    # The reason's parts as fields, to sort failures by without reading the text.
    fields = ("failure", "arm", "body", "obstacle", "joint", "miss_mm")
    for args, expected in [
            (("left", 5000, 0, 0), ("no solution", "left", None, None, None, pytest.approx(4205.7, abs=0.05))),
            (("left", 300, -100, 900), ("goal outside limits", "left", None, None, 1, None)),
            (("right", 400, -300, 740), ("goal collides", "right", "right link 5", (320, -300, 720), None, None)),
            (("right", 400, 170, 1200), ("goal collides", "right", "right link 2", "left link 2", None, None)),
            (("right", 254, -140, 1330), ("goal missed", "right", None, None, None, pytest.approx(27.27, abs=0.01)))]:
        with pytest.raises(kelvara.Error) as failed:
            kelvara.motion(*args, seed=1)
        assert tuple(getattr(failed.value, f) for f in fields) == expected, args
        assert str(failed.value).endswith(failed.value.reason)
    with pytest.raises(kelvara.NoPath) as failed:
        kelvara.plan(300, -100, 900, seed=1)
    assert failed.value.reason.startswith("the goal configuration is outside") and failed.value.body is None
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


def test_goal_forms_and_both_arms():
    # Every branch lands on the pose; the Moves' answer is one of them.
    branches = kelvara.ik("left", 650, 100, 850, all=True)
    assert branches.shape == (8, 6)
    assert np.allclose(kelvara.fk("left", branches)[:, :3], [650, 100, 850], atol=1e-3)
    seed = kelvara.ik("left", 650, 100, 850)
    assert min(np.abs((branches - seed + np.pi) % (2 * np.pi) - np.pi).max(axis=1)) < 2e-3
    assert kelvara.ik("left", 5000, 0, 0, all=True).shape == (0, 6)
    # A pose read back from fk is a goal as it stands.
    m = kelvara.motion("right", 600, -150, 950, rpy=(150, 20, -10), seed=1)
    pose = kelvara.fk("right", m.path[-1])
    assert np.allclose(pose[:3], [600, -150, 950], atol=1e-3)
    assert np.allclose(np.degrees(pose[3:]), [150, 20, -10], atol=0.06)
    # A joint goal; both arms at once, the left's goal given as a dict.
    q = [3.0, -2.0, -0.5, 0.3, 0.2, -0.1]
    assert np.allclose(kelvara.motion("right", to=q, seed=1).path[-1], q)
    both = kelvara.motion("both", left={"xyz": (650, -100, 900)}, right=(650, 100, 900), seed=1)
    assert both.path.shape[1] == 12 and both.sample(0.1).shape[1] == 12 and len(both.branch) == 2
    assert np.allclose(kelvara.fk("left", both.path[-1][:6])[:3], [650, -100, 900], atol=1e-3)
    assert np.allclose(kelvara.fk("right", both.path[-1][6:])[:3], [650, 100, 900], atol=1e-3)
    yielded = kelvara.motion("left", 550, -170, 1150, seed=1, other_may_move=True)
    assert yielded.path.shape[1] == 12 and "right yields" in yielded.goal
    for bad in (dict(to=q, rpy=(0, 0, 0)), dict(line=True, free_axis=True), dict(free_axis=True, any_orientation=True),
                dict(left=(1, 2, 3))):
        with pytest.raises(ValueError):
            kelvara.motion("left", 650, -150, 850, **bad)
    with pytest.raises(ValueError):
        kelvara.motion("both", left=(650, -100, 900))
    with pytest.raises(ValueError, match="unknown key 'xzy'"):
        kelvara.motion("both", left={"xzy": (1, 2, 3)}, right=(650, 100, 900))
