"""Every number the module writes and reads keeps the C locale's format when
the caller has set a decimal-comma locale (scripts/setup-test-locale.sh
generates de_DE.UTF-8)."""

import locale
import re

import numpy as np
import pytest

import kelvara
from conftest import DATA, cli

DECIMAL_COMMA = "de_DE.UTF-8"


@pytest.fixture
def decimal_comma():
    """The process in a decimal-comma locale, as locale.setlocale(LC_ALL, "")
    leaves it for a German user; the locale before is restored afterwards."""
    before = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, DECIMAL_COMMA)
    except locale.Error:
        pytest.skip(f"the locale {DECIMAL_COMMA} is not generated here (scripts/setup-test-locale.sh makes it)")
    assert locale.localeconv()["decimal_point"] == ","
    yield
    locale.setlocale(locale.LC_ALL, before)


def test_pass_files_write_and_read_with_a_decimal_point(tmp_path, decimal_comma):
    left = np.array([[0, -1.1693706, 3.9968039, 0.25, -0.1001819, -1.5700982]])
    right = np.array([[3.1415927, -2.1642083, -0.5934119, 0, 0, 0]])
    f = tmp_path / "pass.txt"
    kelvara.write_pass(f, left, right)
    assert f.read_text() == ("Left:0,-1.1693706,3.9968039,0.25,-0.1001819,-1.5700982,"
                             "Right:3.1415927,-2.1642083,-0.5934119,0,0,0\n")
    # The checker reads what the writer wrote, and a finding's numbers have a point.
    assert kelvara.check(f) == []
    bad = tmp_path / "bad.txt"
    bad.write_text("Left:0,-1.17,4.0,0,-0.1,-1.57,Right:3.14,-2.16,-0.59,0,0,0\n"
                   "Left:1,2\n"
                   "Left:0.9,0,0,0,0,0,Right:0,0,0,0,0,0\n")
    out, _, code = cli("check", bad)
    assert code == 2
    assert [d["text"] for d in kelvara.check(bad)] == out.splitlines()[:-1]
    assert "left joint 1 at 57.29578° is outside" in out


def test_a_played_and_recorded_session_is_the_clis(run_dir, decimal_comma):
    with kelvara.Simulation(run_dir, record_every=5) as sim:
        sim.start()
        poses = sim.play(run_dir / "pass_sample.txt")
        sim.save_trajectory(run_dir / "py.csv")
    expected = [[float(v) for v in re.findall(r"[-0-9.]+", line)]
                for line in (run_dir / "pass_sample.txt").read_text().splitlines()]
    np.testing.assert_array_equal(poses, np.array(expected, dtype=np.float32))
    _, err, code = cli("run", "--pass", "pass_sample.txt", "--record", "cli.csv", "--record-every", 5, cwd=run_dir)
    assert code == 0, err
    assert (run_dir / "py.csv").read_bytes() == (run_dir / "cli.csv").read_bytes()


def test_urdf_scenes_console_and_texts(tmp_path, capfd, decimal_comma):
    param = f"{DATA}/RobotParam.txt"
    out, _, code = cli("urdf", "--param", param)
    assert code == 0 and kelvara.urdf(param) == out
    assert not re.search(r"\d,\d", kelvara.urdf())

    scene = tmp_path / "scene.xyz"
    scene.write_text("100.5 -20.25 1e3\n")
    np.testing.assert_array_equal(kelvara.load_obstacles(scene), [[100.5, -20.25, 1000]])
    # Beyond the double range is infinite, however it is written.
    scene.write_text("100.5 -20.25 1.5e400\n")
    with pytest.raises(ValueError, match="not a finite number"):
        kelvara.load_obstacles(scene)

    kelvara.set_verbose(True)
    try:
        kelvara.plan(450, 150, 1100, seed=1)
    finally:
        kelvara.set_verbose(False)
    console = capfd.readouterr().out
    assert "StartJoin[0] = 0.000000" in console and not re.search(r"\d,\d", console)

    with pytest.raises(kelvara.NoPath, match=r"obstacle point -?\d+(\.\d+)? "):
        kelvara.motion("left", 750, -150, 750, seed=2, obstacles=np.array([[754.5, -150.5, 750.5]]))
    motion = kelvara.motion("left", 450, 150, 1100, seed=1)
    assert re.fullmatch(r"<kelvara.Motion: duration \d+\.\d{3} s, length \d+\.\d{4} rad, \d+ nodes>", repr(motion))
