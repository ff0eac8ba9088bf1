"""The robot description from Python (urdf, link_poses, collision_cylinders) and the 3-D replay."""

import math
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import kelvara
from conftest import DATA, cli

PARAM = os.path.join(DATA, "RobotParam.txt")


def python(*args, cwd=None, env=None):
    env = dict(os.environ if env is None else env, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, *map(str, args)], capture_output=True, text=True, cwd=cwd, env=env)


def rpy_matrix(roll, pitch, yaw):
    cr, sr, cp, sp, cy, sy = map(float, (np.cos(roll), np.sin(roll), np.cos(pitch), np.sin(pitch),
                                         np.cos(yaw), np.sin(yaw)))
    return np.array([[cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr],
                     [sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr],
                     [-sp, cp * sr, cp * cr]])


def test_urdf_is_kelvara_cli_urdf_with_the_documented_joints_and_limits(run_dir):
    text = kelvara.urdf(PARAM)
    out, err, code = cli("urdf", cwd=run_dir)
    assert code == 0 and err == ""
    assert out == text
    # Without a file: the positions the kinematics and the engine are built with, the shipped file's.
    assert kelvara.urdf() == text
    (run_dir / "RobotParam.txt").write_text("LEFTARM_Z\t1000\n")
    assert kelvara.urdf(run_dir / "RobotParam.txt") != text

    root = ET.fromstring(text)
    joints = {j.get("name"): j for j in root.iter("joint")}
    planner = {1: (-50, 20), 2: (-86, 80), 5: (-120, 0)}
    for arm in ("left", "right"):
        for k in range(1, 7):
            joint = joints[f"{arm}_joint{k}"]
            assert joint.get("type") == "revolute"
            assert joint.find("child").get("link") == f"{arm}_link{k}"
            lower, upper = (float(joint.find("limit").get(side)) for side in ("lower", "upper"))
            low, high = planner[k] if arm == "left" and k in planner else (-180, 180)
            assert (lower, upper) == pytest.approx((math.radians(low), math.radians(high)), abs=1e-9), (arm, k)
        assert joints[f"{arm}_hand_joint"].get("type") == "fixed"
        assert joints[f"{arm}_hand_joint"].find("parent").get("link") == f"{arm}_link6"
    links = {link.get("name") for link in root.iter("link")}
    assert {"base_link", "torso", "tilt_shaft", "camera", "camera_optical_frame"} <= links
    assert {f"left_{name}" for name in kelvara.LINK_NAMES} <= links

    with pytest.raises(FileNotFoundError):
        kelvara.urdf(run_dir / "missing.txt")
    with pytest.raises(OSError, match="not a regular file"):
        kelvara.urdf(run_dir)


@pytest.mark.parametrize("arm", ["left", "right"])
def test_the_last_link_pose_is_fks_hand(arm):
    q = np.random.default_rng(3).uniform(-math.pi, math.pi, (200, 6)).astype(np.float32).astype(float)
    poses = kelvara.link_poses(arm, q)
    assert poses.shape == (200, len(kelvara.LINK_NAMES), 4, 4)
    hands = kelvara.fk(arm, q)
    assert np.abs(poses[:, -1, :3, 3] - hands[:, :3]).max() < 1e-3
    for pose, hand in zip(poses[:, -1], hands):
        assert np.abs(pose[:3, :3] - rpy_matrix(*hand[3:])).max() < 1e-5
    assert kelvara.link_poses(arm, q[0]).shape == (len(kelvara.LINK_NAMES), 4, 4)
    with pytest.raises(ValueError, match="q must have shape"):
        kelvara.link_poses(arm, np.zeros(5))
    with pytest.raises(ValueError, match="not finite"):
        kelvara.link_poses(arm, [0, 0, math.nan, 0, 0, 0])


@pytest.mark.parametrize("arm", ["left", "right"])
def test_body_capsules_ride_on_the_link_poses(arm):
    """The hand body ends at the hand point and the upper arm starts at the shoulder."""
    q = np.random.default_rng(5).uniform(-math.pi, math.pi, (100, 6))
    capsules = kelvara.body_capsules(arm, q)
    assert capsules.shape == (100, len(kelvara.BODY_NAMES), len(kelvara.CAPSULE_COLUMNS))
    poses = kelvara.link_poses(arm, q)
    assert np.abs(capsules[:, 5, 3:6] - poses[:, 7, :3, 3]).max() < 1e-9
    assert np.abs(capsules[:, 1, 0:3] - poses[:, 2, :3, 3]).max() < 1e-9
    assert np.array_equal(kelvara.body_capsules(arm, q[7]), capsules[7])
    with pytest.raises(ValueError, match="q must have shape"):
        kelvara.body_capsules(arm, np.zeros((2, 5)))
    with pytest.raises(ValueError, match="not finite"):
        kelvara.body_capsules(arm, [0, 0, 0, math.inf, 0, 0])
    with pytest.raises(ValueError):
        kelvara.body_capsules("middle", q[0])


def test_robot_parts_are_the_torso_the_head_and_the_shoulder_columns():
    parts = kelvara.robot_parts()
    assert [(p["name"], p["kind"]) for p in parts] == [
        ("the torso", "box"), ("the head's camera", "box"), ("the head's tilt shaft", "box"),
        ("the head's left lens", "sphere"), ("the head's right lens", "sphere"),
        ("the left shoulder column", "capsule"), ("the right shoulder column", "capsule")]
    torso = parts[0]
    assert torso["lo"].tolist() == [-225, -450, 0] and torso["hi"].tolist() == [225, 450, 720]
    # A shoulder column is the arm's link 1, which turns about its own axis only.
    for part, arm in zip(parts[5:], ("left", "right")):
        for q in (np.zeros(6), np.array([1.0, 0.5, -2, 0.3, 1, -1])):
            body = kelvara.body_capsules(arm, q)[0]
            assert np.allclose(sorted(map(tuple, (part["a"], part["b"]))), sorted(map(tuple, (body[:3], body[3:6]))))
            assert part["radius"] == body[6]


def first_containing(cylinders, p):
    """The segment of the first cylinder (in test order) that holds p, else 0."""
    for segment, *ends, radius in cylinders:
        a, b = np.array(ends[:3]), np.array(ends[3:])
        u = (b - a) / np.linalg.norm(b - a)
        along = np.dot(p - a, u)
        off = np.linalg.norm(p - a - along * u)
        if 0 < along < np.linalg.norm(b - a) and off < radius:
            return int(segment)
    return 0


@pytest.mark.parametrize("arm", ["left", "right"])
def test_collision_cylinders_agree_with_collide_just_inside_and_outside(arm):
    configurations = [np.zeros(6), np.radians([0, -67, 229, 0, -5.74, -89.96]),
                      *np.random.default_rng(5).uniform(-math.pi, math.pi, (6, 6))]
    eps = 0.01  # mm, well above the collision test's rounding, well below anything geometric
    hits = 0
    for q in configurations:
        cylinders = kelvara.collision_cylinders(arm, q)
        assert cylinders.shape == (4, 8)
        assert list(cylinders[:, 0]) == [5, 4, 3, 2]
        for segment, *ends, radius in cylinders:
            a, b = np.array(ends[:3]), np.array(ends[3:])
            length = np.linalg.norm(b - a)
            u = (b - a) / length
            v = np.cross(u, [0.3, 0.5, 0.8])
            v /= np.linalg.norm(v)
            mid = (a + b) / 2
            points = [mid + v * (radius - eps), mid + v * (radius + eps),
                      a + u * eps + v * radius / 2, a - u * eps + v * radius / 2,
                      b - u * eps + v * radius / 2, b + u * eps + v * radius / 2]
            for p in points:
                expected = first_containing(cylinders, p)
                assert kelvara.collide(arm, q, p) == expected, (q, segment, p)
                hits += expected != 0
    assert hits > 0
    batch = kelvara.collision_cylinders(arm, np.array(configurations))
    assert batch.shape == (len(configurations), 4, 8)
    assert np.array_equal(batch[1], kelvara.collision_cylinders(arm, configurations[1]))


@pytest.fixture
def short_record(run_dir):
    """A record of 35 rows: the right Move, a row every 25 steps."""
    _, err, code = cli("run", "--right", 500, -300, 1000, "--record", "r.csv", "--record-every", 25, cwd=run_dir)
    assert code == 0, err
    return run_dir / "r.csv"


def frame_count(rows, every):
    return len(range(0, rows, every)) + ((rows - 1) % every != 0)


def test_replay_writes_videos_with_every_frame_and_a_strip_that_shows_the_robot(short_record):
    from PIL import Image

    from kelvara import replay

    rows = len(short_record.read_text().splitlines()) - 1
    d = short_record.parent
    p = python("-m", "kelvara.replay", short_record, "--every", 3, "-o", d / "r.mp4")
    assert p.returncode == 0, p.stderr
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=nb_read_frames,codec_name", "-of", "csv=p=0", d / "r.mp4"],
                           capture_output=True, text=True, check=True)
    assert probe.stdout.strip() == f"h264,{frame_count(rows, 3)}"
    p = python("-m", "kelvara.replay", short_record, "--every", 4, "-o", d / "r.gif")
    assert p.returncode == 0, p.stderr
    with Image.open(d / "r.gif") as gif:
        assert gif.n_frames == frame_count(rows, 4)

    # A scene of its own: a table's edge in front of the robot.
    np.savetxt(d / "scene.xyz", [(600, y, 800) for y in range(-400, 401, 20)])
    p = python("-m", "kelvara.replay", short_record, "--obstacles", d / "scene.xyz", "-o", d / "strip.png")
    assert p.returncode == 0, p.stderr
    with Image.open(d / "strip.png") as strip:
        pixels = np.asarray(strip.convert("RGB")).reshape(-1, 3).astype(int)
    for colour in (replay.LEFT_COLOUR, replay.RIGHT_COLOUR):
        rgb = np.array([int(colour[i:i + 2], 16) for i in (1, 3, 5)])
        # Both arms in each of the six stills: far more than the two labels' letters.
        assert (np.abs(pixels - rgb).sum(axis=1) < 40).sum() > 6 * 400, colour
    assert sorted(os.listdir(d)) == sorted(["RobotParam.txt", "depth1.txt", "pass_sample.txt", "r.csv", "r.mp4",
                                            "r.gif", "scene.xyz", "strip.png"])


def with_value(lines, number, column, value):
    """The record's lines with the value in `column` of line `number` (from 1) replaced."""
    fields = lines[number - 1].split(",")
    fields[column] = value
    return lines[:number - 1] + [",".join(fields)] + lines[number:]


@pytest.mark.parametrize("change, message", [
    (lambda lines: ["t,L1,L2"] + lines[1:], ":1: not a trajectory record (the header is not t,L1,L2,...,HRZ)"),
    (lambda lines: with_value(lines, 5, 1, "abc"), ":5: L1 'abc' is not a number"),
    (lambda lines: with_value(lines, 4, 0, "inf"), ":4: t 'inf' is not finite"),
    (lambda lines: lines[:6] + [",".join(lines[6].split(",")[:12])] + lines[7:], ":7: 12 values, a row has 31"),
    (lambda lines: lines[:8] + [""] + lines[8:], ":9: 1 values, a row has 31"),
    (lambda lines: lines[:1], ":2: the record holds no rows"),
])
def test_replay_names_the_line_of_a_malformed_record_and_writes_nothing(short_record, change, message):
    d = short_record.parent
    lines = short_record.read_text().splitlines()
    (d / "bad.csv").write_text("\n".join(change(lines)) + "\n")
    p = python("-m", "kelvara.replay", d / "bad.csv", "-o", d / "bad.mp4")
    assert p.returncode == 1
    assert p.stderr == f"{d / 'bad.csv'}{message}\n"
    assert not (d / "bad.mp4").exists()


def test_replay_that_cannot_write_leaves_nothing(short_record):
    d = short_record.parent
    (d / "dir.mp4").mkdir()
    before = sorted(os.listdir(d))
    for out in (d / "r.csv" / "x.png", d / "missing" / "x.png", d / "dir.mp4"):
        p = python("-m", "kelvara.replay", short_record, "-o", out)
        assert p.returncode == 1 and p.stderr.startswith(f"kelvara.replay: cannot write {out}: "), p.stderr
    (d / "old.mp4").write_bytes(b"kept")
    p = python("-m", "kelvara.replay", short_record, "-o", d / "old.mp4", env=dict(os.environ, PATH=""))
    assert p.returncode == 1 and "ffmpeg is not installed" in p.stderr
    assert (d / "old.mp4").read_bytes() == b"kept"
    assert sorted(os.listdir(d)) == sorted(before + ["old.mp4"])
    p = python("-m", "kelvara.replay", short_record, "-o", d / "r.avi")
    assert p.returncode == 2 and "OUT must end in" in p.stderr
