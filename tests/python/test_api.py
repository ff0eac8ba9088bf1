"""The module's functions against kelvara-cli's, and their errors."""

import math

import numpy as np
import pytest

import kelvara
from conftest import cli

ARMS = ("left", "right")


def floats(text):
    return [float(v) for v in text.split()]


@pytest.mark.parametrize("arm", ARMS)
@pytest.mark.parametrize("q", [[0] * 6, [0.3, -1.2, 2.5, 0.1, -0.8, 1.9], [3.1, 1.5, -3.0, -2.0, 0.5, -1.0]])
def test_fk_matches_the_cli(arm, q):
    out, _, code = cli("fk", arm, *q)
    assert code == 0
    assert kelvara.fk(arm, q).tolist() == pytest.approx(floats(out), rel=1e-8, abs=1e-6)


@pytest.mark.parametrize("arm,goal", [
    ("left", (500, 300, 1000)), ("right", (500, -300, 1000)),
    ("left", (502.8, 174.1, 751, -45, 90, 45)), ("right", (450, -150, 1100, 10, 20, 30)),
])
def test_ik_matches_the_cli(arm, goal):
    out, _, code = cli("ik", arm, *goal)
    assert code == 0
    assert kelvara.ik(arm, *goal).tolist() == pytest.approx(floats(out), rel=1e-8, abs=1e-7)


def test_ik_failure_is_no_solution_like_the_cli():
    _, err, code = cli("ik", "left", 1102.8, 174.1, 1187)
    assert (code, err) == (1, "no solution\n")
    with pytest.raises(kelvara.NoSolution):
        kelvara.ik("left", 1102.8, 174.1, 1187)
    assert issubclass(kelvara.NoSolution, kelvara.Error)
    assert issubclass(kelvara.NoPath, kelvara.Error)
    assert issubclass(kelvara.Error, RuntimeError)


@pytest.mark.parametrize("arm,q,point", [
    ("left", [0] * 6, (522.8, 174.1, 765)), ("left", [0] * 6, (522.8, 174.1, 846)),
    ("left", [0] * 6, (522.8, 174.1, 1000)), ("left", [0] * 6, (522.8, 174.1, 1050)),
    ("left", [0] * 6, (522.8, 249.1, 1050)), ("right", [0] * 6, (522.8, 174.1, 765)),
])
def test_collide_matches_the_cli(arm, q, point):
    out, _, _ = cli("collide", arm, *q, *point)
    expected = 0 if out.strip() == "free" else int(out.split()[1])
    assert kelvara.collide(arm, q, point) == expected


def test_random_matches_the_cli():
    out, _, _ = cli("random", 1234, 700)
    words = kelvara.random(1234, 700)
    assert words.dtype == np.uint32
    assert words.tolist() == [int(v) for v in out.split()]
    out, _, _ = cli("random", 99, 5, "--unit")
    assert kelvara.random(99, 5, unit=True).tolist() == floats(out)
    assert kelvara.random(1, 0).shape == (0,)


@pytest.mark.parametrize("goal,seed", [((450, 150, 1100), 1), ((500, 200, 1050), 7), ((550, 100, 1000), 3)])
def test_plan_matches_the_cli(goal, seed):
    out, _, code = cli("plan", "--seed", seed, *goal)
    assert code == 0
    rows = [[float(v) for v in line.split()[2:]] for line in out.splitlines() if line.startswith("path ")]
    path = kelvara.plan(*goal, seed=seed)
    assert path.shape == (len(rows), 6)
    assert path.tolist() == rows  # %.17g round-trips exactly


def test_plan_failures():
    with pytest.raises(kelvara.NoSolution):
        kelvara.plan(5000, 0, 0, seed=1)
    _, err, code = cli("plan", "--seed", 7, 500, 300, 1000)
    why = "the goal configuration is outside the left arm's limits: joint 1 at 22.30409° is outside -50..20"
    assert (code, err.splitlines()) == (2, ["no path", why])
    with pytest.raises(kelvara.NoPath, match=why):
        kelvara.plan(500, 300, 1000, seed=7)
    # Goals are whole millimetres, as the goal edits read them.
    assert kelvara.plan(450.9, 150.2, 1100.7, seed=1).tolist() == kelvara.plan(450, 150, 1100, seed=1).tolist()


def test_batch_forms_agree_with_single_calls():
    rng = np.random.default_rng(5)
    q = rng.uniform(-3, 3, size=(50, 6))
    for arm in ARMS:
        batch = kelvara.fk(arm, q)
        assert batch.shape == (50, 6)
        for i in (0, 17, 49):
            assert batch[i].tolist() == kelvara.fk(arm, q[i]).tolist()
    goals = np.column_stack([rng.uniform(200, 800, 40), rng.uniform(-400, 400, 40), rng.uniform(700, 1400, 40)])
    for arm in ARMS:
        for g in (goals, np.column_stack([goals, np.zeros((40, 3))])):
            batch = kelvara.ik(arm, g)
            assert batch.shape == (40, 6)
            for i in range(40):
                try:
                    single = kelvara.ik(arm, *g[i])
                    assert batch[i].tolist() == single.tolist()
                except kelvara.NoSolution:
                    assert np.isnan(batch[i]).all()
    assert np.isnan(kelvara.ik("left", goals)).any() and not np.isnan(kelvara.ik("left", goals)).all()


@pytest.mark.parametrize("call,message", [
    (lambda: kelvara.fk("middle", [0] * 6), "arm must be 'left' or 'right'"),
    (lambda: kelvara.fk("left", [0] * 5), "q must have shape"),
    (lambda: kelvara.fk("left", np.zeros((3, 7))), "q must have shape"),
    (lambda: kelvara.fk("left", [0, 0, 0, 0, 0, math.nan]), "q holds a value that is not finite"),
    (lambda: kelvara.fk("left", [0, 0, math.inf, 0, 0, 0]), "q holds a value that is not finite"),
    (lambda: kelvara.fk("left", [0, 0, 1e300, 0, 0, 0]), "beyond single precision"),
    (lambda: kelvara.ik("left", math.nan, 0, 0), "x holds"),
    (lambda: kelvara.ik("left", 1, 2, 3, yaw=math.inf), "yaw holds"),
    (lambda: kelvara.ik("left", np.zeros((4, 4))), "goals must have shape"),
    (lambda: kelvara.ik("left", np.full((2, 3), math.nan)), "goals holds"),
    (lambda: kelvara.collide("left", [0] * 6, (1, 2)), "point must have shape (3,)"),
    (lambda: kelvara.collide("right", [0] * 7, (1, 2, 3)), "q must have shape (6,)"),
    (lambda: kelvara.collide("left", [0] * 6, (1, math.nan, 3)), "point holds"),
    (lambda: kelvara.random(-1), "seed must be a whole number"),
    (lambda: kelvara.random(2 ** 32), "seed must be a whole number"),
    (lambda: kelvara.random(1, -5), "count must not be negative"),
    (lambda: kelvara.plan(math.inf, 0, 0), "x holds"),
    (lambda: kelvara.plan(450, 150, 1100, seed=-3), "seed must be a whole number"),
])
def test_bad_arguments_raise_value_error_naming_them(call, message):
    with pytest.raises(ValueError, match=None) as info:
        call()
    assert message in str(info.value)
    # The state stays usable after the error.
    assert kelvara.fk("left", [0] * 6)[2] == pytest.approx(751)


def test_console_lines_only_when_verbose(capfd):
    kelvara.plan(450, 150, 1100, seed=1)
    assert capfd.readouterr().out == ""
    kelvara.set_verbose(True)
    try:
        kelvara.plan(450, 150, 1100, seed=1)
    finally:
        kelvara.set_verbose(False)
    assert "StartJoin[0] = 0.000000" in capfd.readouterr().out


def test_check_matches_the_cli(tmp_path):
    f = tmp_path / "pass.txt"
    f.write_text("Left:0,-1.17,4.0,0,-0.1,-1.57,Right:3.14,-2.16,-0.59,0,0,0\n"
                 "Left:1,2\n"
                 "Left:0.9,0,0,0,0,0,Right:0,0,0,0,0,0\n")
    out, _, code = cli("check", f)
    assert code == 2
    findings = kelvara.check(f)
    assert [d["text"] for d in findings] == out.splitlines()[:-1]
    kinds = {d["kind"] for d in findings}
    assert {"malformed", "joint_limit", "obstacle", "arms_close"} <= kinds
    malformed = findings[0]
    assert (malformed["line"], malformed["kind"], malformed["arm"], malformed["value"]) == (2, "malformed", None, 3)
    assert kelvara.check(f, obstacles=np.zeros((0, 3)), clearance=0.0) != []
    with pytest.raises(FileNotFoundError):
        kelvara.check(tmp_path / "missing.txt")
    with pytest.raises(OSError, match="not a regular file"):
        kelvara.check(tmp_path)
    with pytest.raises(ValueError):
        kelvara.check(f, resolution=0)


def test_obstacle_scenes(tmp_path):
    builtin = kelvara.builtin_obstacles()
    assert builtin.shape == (88, 3)
    f = tmp_path / "builtin.xyz"
    np.savetxt(f, builtin)
    assert np.array_equal(kelvara.load_obstacles(f), builtin)
    # The built-in points given as a file or an array plan the same path.
    for seed in (1, 2):
        path = kelvara.plan(450, 150, 1100, seed=seed)
        assert np.array_equal(kelvara.plan(450, 150, 1100, seed=seed, obstacles=f), path)
        assert np.array_equal(kelvara.plan(450, 150, 1100, seed=seed, obstacles=builtin), path)
    out, _, _ = cli("plan", "--seed", 3, "--obstacles", f, 500, 200, 1050)
    rows = [[float(v) for v in line.split()[2:]] for line in out.splitlines() if line.startswith("path ")]
    assert kelvara.plan(500, 200, 1050, seed=3, obstacles=str(f)).tolist() == rows
    # An empty scene is free space.
    assert len(kelvara.plan(450, 150, 1100, seed=1, obstacles=np.zeros((0, 3)))) > 0
    bad = tmp_path / "bad.xyz"
    bad.write_text("1 2 3\n4 5\n")
    with pytest.raises(ValueError, match="bad.xyz:2: expected three numbers"):
        kelvara.plan(450, 150, 1100, obstacles=bad)
    with pytest.raises(OSError, match="not a regular file"):
        kelvara.load_obstacles(tmp_path)
    with pytest.raises(ValueError, match="obstacles must have shape"):
        kelvara.plan(450, 150, 1100, obstacles=np.zeros((4, 2)))
    with pytest.raises(ValueError, match="obstacles holds"):
        kelvara.plan(450, 150, 1100, obstacles=np.full((1, 3), np.nan))
    # The checker with the file's points.
    pass_file = tmp_path / "pass.txt"
    pass_file.write_text("Left:0,-1.48352986,4.27605667,0,-1.22173048,-1.55334303,"
                         "Right:3.14159265,-2.16420827,-0.593411946,0,0,0\n")
    assert [d["kind"] for d in kelvara.check(pass_file, model="planner")] == ["obstacle"]
    assert kelvara.check(pass_file, obstacles=f, model="planner") == kelvara.check(pass_file, model="planner")
    assert kelvara.check(pass_file, obstacles=np.zeros((0, 3)), model="planner") == []
