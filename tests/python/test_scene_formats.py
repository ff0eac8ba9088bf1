"""Scenes as users save them: the README scene as a mesh and as point clouds gives the points,
and the motions, of its .xyz file."""

import os
import struct

import numpy as np
import pytest

import kelvara
from conftest import cli
from scene_mesh import make_scene_module, scene_triangles, write_stl

SCRIPT = os.path.join(os.environ.get("KELVARA_EXAMPLES", "examples"), "..", "scripts", "make-scene.py")


def write_ply_cloud(path, points):
    header = f"ply\nformat binary_little_endian 1.0\nelement vertex {len(points)}\n"
    header += "property double x\nproperty double y\nproperty double z\nproperty uchar red\nend_header\n"
    body = b"".join(struct.pack("<3dB", *p, 7) for p in points)
    path.write_bytes(header.encode() + body)


def write_pcd_cloud(path, points):
    header = (f"# .PCD v0.7\nVERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\n"
              f"WIDTH {len(points)}\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS {len(points)}\nDATA binary\n")
    body = b"".join(struct.pack("<3fI", *p, 0xFF8000) for p in points)
    path.write_bytes(header.encode() + body)


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    d = tmp_path_factory.mktemp("formats")
    assert os.system(f"/usr/bin/python3 {SCRIPT} {d / 'scene.xyz'} > /dev/null") == 0
    points = kelvara.load_obstacles(d / "scene.xyz")
    write_stl(d / "scene.stl", scene_triangles(make_scene_module(SCRIPT)))
    write_ply_cloud(d / "scene.ply", points)
    write_pcd_cloud(d / "scene.pcd", points)
    return d


def unique_rows(a):
    return np.unique(a, axis=0)


def test_the_readme_scene_in_every_format_is_the_same_point_set(scenes):
    xyz = kelvara.load_obstacles(scenes / "scene.xyz")
    # The clouds keep the points and their order; the mesh's samples are the same grid points.
    for name in ("scene.ply", "scene.pcd"):
        assert np.array_equal(kelvara.load_obstacles(scenes / name), xyz), name
    mesh = kelvara.load_obstacles(scenes / "scene.stl")
    assert len(mesh) == len(unique_rows(mesh))
    assert np.array_equal(unique_rows(mesh), unique_rows(xyz))
    # A coarser spacing gives fewer points, each on the scene's surfaces.
    coarse = kelvara.load_obstacles(scenes / "scene.stl", mesh_spacing=20)
    assert len(coarse) < len(mesh) / 10
    assert (coarse.min(axis=0) == xyz.min(axis=0)).all() and (coarse.max(axis=0) == xyz.max(axis=0)).all()


@pytest.mark.parametrize("goal,seed", [("650 -100 850", 2), ("450 200 1300", 1), ("750 -150 750", 1)])
def test_the_readme_scene_in_every_format_gives_the_same_motion(scenes, goal, seed):
    outputs = {}
    for name in ("scene.xyz", "scene.stl", "scene.ply", "scene.pcd"):
        out, err, code = cli("motion", "left", *goal.split(), "--seed", seed, "--obstacles", scenes / name)
        outputs[name] = (code, out, err)
    assert outputs["scene.xyz"][0] == 0, outputs["scene.xyz"][2]
    for name, result in outputs.items():
        assert result == outputs["scene.xyz"], name


def test_mesh_spacing_is_checked(scenes):
    for bad in (0.4, 101, float("nan"), float("inf"), -5):
        with pytest.raises(ValueError, match="mesh_spacing"):
            kelvara.load_obstacles(scenes / "scene.stl", mesh_spacing=bad)
    for bad in ("0.4", "101", "nan", "x", "-5"):
        out, err, code = cli("plan", "450", "150", "1100", "--obstacles", scenes / "scene.stl", "--mesh-spacing", bad)
        assert code == 64 and f"--mesh-spacing needs MM from 0.5 to 100, not '{bad}'" in err
    out, err, code = cli("check", os.path.join(os.environ.get("KELVARA_DATA_DIR", "data"), "pass_sample.txt"),
                         "--obstacles", scenes / "scene.stl", "--mesh-spacing", "10", "--mesh-spacing", "10")
    assert code == 64 and "--mesh-spacing given twice" in err


def test_scene_file_errors_name_the_file(tmp_path):
    cases = {
        "bad.pcd": (b"VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F Q\nWIDTH 1\nDATA ascii\n1 2 3\n",
                    "bad.pcd:4: unknown field type 'Q' (I, U or F)"),
        "short.ply": (b"ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                      b"property float y\nproperty float z\nend_header\n" + struct.pack("<4f", 1, 2, 3, 4),
                      "short.ply: the data ends in element 'vertex' after 1 of 2 entries"),
        "broken.stl": (b"solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n", "broken.stl: "),
    }
    for name, (data, message) in cases.items():
        (tmp_path / name).write_bytes(data)
        with pytest.raises(ValueError) as raised:
            kelvara.load_obstacles(tmp_path / name)
        assert str(raised.value).startswith(str(tmp_path / message)), str(raised.value)
        out, err, code = cli("plan", "450", "150", "1100", "--obstacles", tmp_path / name)
        assert code == 64 and err == str(raised.value) + "\n"
    with pytest.raises(FileNotFoundError):
        kelvara.load_obstacles(tmp_path / "missing.stl")
    with pytest.raises(FileNotFoundError):
        kelvara.plan(450, 150, 1100, obstacles=tmp_path / "missing.pcd")
