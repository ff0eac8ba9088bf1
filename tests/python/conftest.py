import os
import shutil
import subprocess

import pytest

CLI = os.environ.get("KELVARA_CLI", "kelvara-cli")
DATA = os.environ.get("KELVARA_DATA_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "data"))


def cli(*args, cwd=None):
    """kelvara-cli's stdout, stderr and exit code."""
    p = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, cwd=cwd)
    return p.stdout, p.stderr, p.returncode


@pytest.fixture
def run_dir(tmp_path):
    """A run directory with the files a Start reads."""
    for name in ("RobotParam.txt", "depth1.txt", "pass_sample.txt"):
        shutil.copy(os.path.join(DATA, name), tmp_path / name)
    return tmp_path


@pytest.fixture(scope="session")
def scene(tmp_path_factory):
    """The README's example scene (scripts/make-scene.py), written once."""
    path = tmp_path_factory.mktemp("scene") / "scene.xyz"
    script = os.path.join(os.environ.get("KELVARA_EXAMPLES", "examples"), "..", "scripts", "make-scene.py")
    assert os.system(f"/usr/bin/python3 {script} {path} > /dev/null") == 0
    return path
