"""The head's depth camera: kelvara-cli camera, run --capture, the Python calls, and the loop
scene -> camera -> points -> motion -> run that plans around what the camera saw."""

import re

import numpy as np
import pytest

import kelvara
from conftest import cli

# Goals in the README scene for both arms, the first box in the way of several; run one after
# the other, planned around what the camera saw from the ready posture.
LOOP_GOALS = ["left 450 100 1150", "left 550 300 1250", "left 650 -100 750", "right 700 -400 950",
              "left 750 350 1300", "right 500 -300 900", "left 475 200 1000", "right 725 -425 900"]


def test_the_loop_runs_clear_of_what_the_camera_saw(run_dir, scene):
    out, err, code = cli("camera", "--obstacles", scene, "-o", "seen.txt", "--points", "seen.xyz", cwd=run_dir)
    assert code == 0, err
    assert out.splitlines()[-1] == "points 100778 written to seen.xyz"
    moves = [arg for goal in LOOP_GOALS for arg in ["--move", *goal.split()]]
    out, err, code = cli("run", "--seed", 1, "--obstacles", scene, "--plan-obstacles", "seen.xyz", *moves, cwd=run_dir)
    assert code == 0, err
    assert out.count("motion: duration") == len(LOOP_GOALS)
    assert out.splitlines()[-1] == "contacts: 0 robot-scene, 0 arm-arm"
    # The same from Python, the points straight from the image.
    seen = kelvara.depth_to_points(kelvara.camera(obstacles=scene, param=run_dir / "RobotParam.txt"),
                                   position=(100, 0, 1500), drop_robot=True, drop_floor=True)
    with kelvara.Simulation(run_dir, obstacles=scene) as sim:
        sim.start()
        for goal in LOOP_GOALS[:3]:
            arm, *xyz = goal.split()
            sim.move(arm, *map(float, xyz), seed=1, plan_obstacles=seen)
        assert sim.contacts["robot_scene"] == 0


def test_a_capture_in_a_run_is_the_camera_of_its_posture(run_dir, scene):
    # run --capture writes what Start reads (depth1.txt may take it, for the next Start).
    out, err, code = cli("run", "--obstacles", scene, "--settle", "--capture", "depth1.txt", cwd=run_dir)
    assert code == 0, err
    assert "captured depth1.txt" in out.splitlines()
    with open(run_dir / "depth1.txt") as f:
        header = f.readline().split()
    assert header[:3] == ["#", "kelvara-depth", "1"]
    image = np.loadtxt(run_dir / "depth1.txt")
    assert image.shape == (480, 640)
    left = [float(v) for v in header[header.index("left") + 1:header.index("right")]]
    right = [float(v) for v in header[header.index("right") + 1:]]
    expected = kelvara.camera(obstacles=scene, left=left, right=right, param=run_dir / "RobotParam.txt")
    assert np.array_equal(image, np.floor(expected + 0.5))  # whole mm, halves up
    # Without the captured cells in the world, the engine's world is the scene's and the robot's.
    (run_dir / "depth1.txt").write_text("")
    with kelvara.Simulation(run_dir, obstacles=scene) as sim:
        sim.start(settle=True)
        depth = sim.depth(width=160, height=120)
        q = sim.joints
    assert np.array_equal(depth, kelvara.camera(obstacles=scene, left=q[0], right=q[1], width=160, height=120,
                                                param=run_dir / "RobotParam.txt"))


def test_points_lie_on_what_the_camera_saw(run_dir, scene):
    depth = kelvara.camera(obstacles=scene, param=run_dir / "RobotParam.txt")
    everything = kelvara.depth_to_points(depth, position=(100, 0, 1500))
    assert len(everything) == np.count_nonzero(depth)
    seen = kelvara.depth_to_points(depth, position=(100, 0, 1500), drop_robot=True, drop_floor=True)
    assert 0 < len(seen) < len(everything)
    # The scene's table top (600 mm) and boxes (up to 900 mm); nothing of the robot or the floor.
    assert seen[:, 2].min() > 595 and seen[:, 2].max() < 905
    assert kelvara.valid("left", np.radians([0, -67, 229, 0, -5.74, -89.96]), obstacles=seen)
    # NaN marks no return, as in many tools.
    depth[:240] = np.nan
    assert len(kelvara.depth_to_points(depth, position=(100, 0, 1500))) == np.count_nonzero(depth[240:])


@pytest.mark.parametrize("args,message", [
    ([], "-o FILE is needed"),
    (["-o", "d.txt", "--size", "0", "480"], "--size: 0 is not a number from 1 to 4096"),
    (["-o", "d.txt", "--size", "64.5", "48"], "--size takes whole numbers of pixels"),
    (["-o", "d.txt", "--range", "900", "300"], "--range: the near range must be below the far range"),
    (["-o", "d.txt", "--tilt", "nan"], "--tilt: nan is not a number from -90 to 90"),
    (["-o", "d.txt", "--left", "1", "2"], "--left needs six angles"),
    (["-o", "d.txt", "-o", "e.txt"], "-o given twice"),
    (["-o", "RobotParam.txt"], "cannot write RobotParam.txt"),
    (["-o", "d.txt", "--lens", "3"], "unknown option --lens"),
])
def test_camera_usage_errors(run_dir, args, message):
    out, err, code = cli("camera", *args, cwd=run_dir)
    assert code == 64 and message in err, err
    assert not (run_dir / "d.txt").exists()


def test_python_arguments_are_checked(run_dir):
    for kwargs, message in [({"width": 0}, "width must be from 1 to 4096"), ({"fov": 200}, "fov must be from"),
                            ({"near": 500, "far": 400}, "near must be below far"),
                            ({"left": [0, 1]}, "left"), ({"noise": -1}, "noise must be from")]:
        with pytest.raises(ValueError, match=message):
            kelvara.camera(**kwargs)
    with pytest.raises(ValueError, match="depth must have shape"):
        kelvara.depth_to_points(np.zeros(5))
    with kelvara.Simulation(run_dir) as sim, pytest.raises(RuntimeError):
        sim.depth()


def test_a_malformed_depth_file_stops_start(run_dir):
    (run_dir / "depth1.txt").write_text("# kelvara-depth 1 width 2\n")
    with kelvara.Simulation(run_dir) as sim, pytest.raises(ValueError, match=r"depth1.txt:1: header field 'height'"):
        sim.start()
    out, err, code = cli("run", cwd=run_dir)
    assert code == 1
    assert out == "depth1.txt:1: header field 'height' is missing\n障害物情報のファイルが読み込めません\n"
    assert "is not a depth image" in err


@pytest.mark.parametrize("value,message", [
    ("1e20", "RobotParam.txt:3: CAMERA_X 1e+20 mm is farther than the camera may stand (within 1000000 mm)"),
    ("abc", "RobotParam.txt:3: CAMERA_X is not a number"),
    ("1,5", "RobotParam.txt:3: CAMERA_X is not a number (more follows it; the file's numbers take a decimal point)"),
    ("nan", "RobotParam.txt:3: CAMERA_X is not a finite number"),
])
def test_a_camera_position_it_cannot_take_is_named(run_dir, value, message):
    param = run_dir / "RobotParam.txt"
    lines = param.read_text().splitlines()
    assert lines[2].startswith("CAMERA_X")
    param.write_text("\n".join(lines[:2] + ["CAMERA_X\t" + value] + lines[3:]) + "\n")
    # The command, a run's capture (the run and its record kept), Python's two ways: each says why.
    out, err, code = cli("camera", "-o", "d.txt", cwd=run_dir)
    assert code == 1 and message in err, err
    out, err, code = cli("run", "--settle", "--capture", "c.txt", "--record", "r.csv", cwd=run_dir)
    assert code == 1 and message in err, err
    assert (run_dir / "r.csv").read_text().startswith("t,")
    with pytest.raises(ValueError, match=re.escape(message)):
        kelvara.camera(param=param)
    with kelvara.Simulation(run_dir) as sim:
        sim.start()
        with pytest.raises(ValueError, match="CAMERA_X"):
            sim.depth()


def test_the_png_says_what_it_cannot_hold_and_the_view_is_a_picture(run_dir):
    # Looking straight ahead, the floor near the horizon lies beyond a 16-bit PNG's 65,535 mm.
    out, err, code = cli("camera", "-o", "d.txt", "--png", "d.png", "--view", "v.png", "--tilt", "0", "--range",
                         "100", "1000000", cwd=run_dir)
    assert code == 0, err
    far = int(np.count_nonzero(np.loadtxt(run_dir / "d.txt") > 65535))
    assert far > 0
    assert f"d.png: {far} return(s) farther than 65535 mm" in err
    # The view: 8-bit grey, 640 x 480 (the PNG header's bit depth and colour type).
    head = (run_dir / "v.png").read_bytes()[:26]
    assert head[:8] == b"\x89PNG\r\n\x1a\n"
    assert int.from_bytes(head[16:20], "big") == 640 and int.from_bytes(head[20:24], "big") == 480
    assert head[24] == 8 and head[25] == 0
