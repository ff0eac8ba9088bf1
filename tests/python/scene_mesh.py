#!/usr/bin/python3
"""The README scene of scripts/make-scene.py as a mesh: the triangles of its table top (cut into
rectangles at the boxes' edges, their footprints left out) and of each box's top and four sides,
written as a binary STL. Shared by the scene format tests and the scene comparison.

    scene_mesh.py MAKE_SCENE_SCRIPT OUT.stl
"""
import importlib.util
import struct
import sys


def make_scene_module(script):
    spec = importlib.util.spec_from_file_location("make_scene", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def rectangle(corner, u, v):
    """Two triangles of the rectangle corner, corner + u, corner + u + v, corner + v."""
    add = lambda p, q: tuple(a + b for a, b in zip(p, q))  # noqa: E731
    p00, p10, p01 = tuple(corner), add(corner, u), add(corner, v)
    p11 = add(p10, v)
    return [(p00, p10, p11), (p00, p11, p01)]


def scene_triangles(m):
    z = m.TABLE["z"]
    xs = sorted({*m.TABLE["x"], *(x for b in m.BOXES for x in b[0])})
    ys = sorted({*m.TABLE["y"], *(y for b in m.BOXES for y in b[1])})
    triangles = []
    for x0, x1 in zip(xs, xs[1:]):
        for y0, y1 in zip(ys, ys[1:]):
            if not any(m.inside((x0 + x1) / 2, (y0 + y1) / 2, b) for b in m.BOXES):
                triangles += rectangle((x0, y0, z), (x1 - x0, 0, 0), (0, y1 - y0, 0))
    for (x0, x1), (y0, y1), h in m.BOXES:
        triangles += rectangle((x0, y0, z + h), (x1 - x0, 0, 0), (0, y1 - y0, 0))
        for y in (y0, y1):
            triangles += rectangle((x0, y, z), (x1 - x0, 0, 0), (0, 0, h))
        for x in (x0, x1):
            triangles += rectangle((x, y0, z), (0, y1 - y0, 0), (0, 0, h))
    return triangles


def write_stl(path, triangles):
    data = b"\0" * 80 + struct.pack("<I", len(triangles))
    for t in triangles:
        data += struct.pack("<12fH", 0, 0, 0, *(v for p in t for v in p), 0)
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    write_stl(sys.argv[2], scene_triangles(make_scene_module(sys.argv[1])))
