#!/usr/bin/python3
"""Writes an obstacle scene for `kelvara-cli plan --obstacles`, sampled every
5 mm. One point per line, "X Y Z" in mm, robot frame (x forward, y to the
robot's left, z up).

    scripts/make-scene.py [--scene NAME] [OUT]        (default: standard output)

Scenes (NAME):
  table-boxes       a table top in front of the robot and three boxes on it, as
                    a depth camera above the table would see them (the table's
                    top, the boxes' tops and sides); the default
  shelf             a shelf in front of the robot: three boards, two rows of
                    compartments 300 mm high, a back and three upright walls
  cluttered-table   a table top at 700 mm, further out than the hands hang at
                    the initial posture, with five boxes on it
  wall-window       a wall across the robot's front with a window at shoulder
                    height
  pillars           two pillars 100 x 100 x 1500 mm from the floor, 100 mm apart,
                    in front of the left shoulder

Plain Python 3, no third-party modules.
"""
import sys

STEP = 5.0  # mm between neighbouring points

# The table top: x from the robot's front outwards, y across, at height z.
TABLE = dict(x=(250.0, 1250.0), y=(-1000.0, 1000.0), z=600.0)

# Boxes standing on the table: (x range, y range, height above the table).
# The first stands in front of the left arm, where the hand passes on its way
# from the start to goals on the robot's right: those are reached only around
# it. The other two stand further out, left and right.
BOXES = [
    ((400.0, 550.0), (125.0, 275.0), 300.0),
    ((700.0, 850.0), (350.0, 500.0), 250.0),
    ((650.0, 800.0), (-500.0, -350.0), 200.0),
]


def steps(lo, hi):
    """lo, lo + STEP, ..., hi (both ends included)."""
    n = int(round((hi - lo) / STEP))
    return [lo + i * STEP for i in range(n + 1)]


def inside(x, y, box):
    (x0, x1), (y0, y1), _ = box
    return x0 <= x <= x1 and y0 <= y <= y1


def scene():
    points = []
    z = TABLE["z"]
    # The table top, except where a box stands on it.
    for x in steps(*TABLE["x"]):
        for y in steps(*TABLE["y"]):
            if not any(inside(x, y, b) for b in BOXES):
                points.append((x, y, z))
    for box in BOXES:
        (x0, x1), (y0, y1), h = box
        top = z + h
        for x in steps(x0, x1):
            for y in steps(y0, y1):
                points.append((x, y, top))
        # Four sides, from the table up to just below the top's edge.
        for zz in steps(z, top)[:-1]:
            for x in steps(x0, x1):
                points.append((x, y0, zz))
                points.append((x, y1, zz))
            for y in steps(y0, y1)[1:-1]:
                points.append((x0, y, zz))
                points.append((x1, y, zz))
    return points


def plate(axis, at, a, b, holes=()):
    """A flat rectangle of points across `axis` ("x", "y" or "z") at `at`: the
    other two coordinates, in order (x, y, z), over the ranges a and b, but
    for the rectangles in `holes` (each a pair of such ranges, ends kept)."""
    points = []
    for u in steps(*a):
        for v in steps(*b):
            if any(h[0][0] < u < h[0][1] and h[1][0] < v < h[1][1] for h in holes):
                continue
            points.append({"x": (at, u, v), "y": (u, at, v), "z": (u, v, at)}[axis])
    return points


def shelf():
    # Depth x 550..800: the hands at the initial posture (x 503, z 750) stay
    # in front of it, the middle upright between them; the top board stays
    # below the hands at the ready posture (z 1240 and more).
    x, y, z = (550.0, 800.0), (-400.0, 400.0), (550.0, 1150.0)
    points = []
    for board in (550.0, 850.0, 1150.0):
        points += plate("z", board, x, y)
    for upright in (-400.0, -120.0, 400.0):
        points += plate("y", upright, x, (z[0] + STEP, z[1] - STEP))
    points += plate("x", x[1], (y[0] + STEP, y[1] - STEP), (z[0] + STEP, z[1] - STEP))
    return points


def cluttered_table():
    x, y, z = (600.0, 950.0), (-450.0, 450.0), 700.0
    # (x range, y range, height above the top)
    boxes = [
        ((620.0, 700.0), (250.0, 350.0), 150.0),
        ((800.0, 900.0), (100.0, 200.0), 250.0),
        ((650.0, 730.0), (-80.0, 20.0), 120.0),
        ((820.0, 920.0), (-250.0, -150.0), 200.0),
        ((640.0, 720.0), (-400.0, -320.0), 100.0),
    ]
    points = plate("z", z, x, y, holes=[(bx, by) for bx, by, _ in boxes])
    for (x0, x1), (y0, y1), h in boxes:
        top = z + h
        points += plate("z", top, (x0, x1), (y0, y1))
        sides = (z + STEP, top - STEP)
        points += plate("y", y0, (x0, x1), sides) + plate("y", y1, (x0, x1), sides)
        points += plate("x", x0, (y0 + STEP, y1 - STEP), sides) + plate("x", x1, (y0 + STEP, y1 - STEP), sides)
    return points


def wall_window():
    # The window: y -250..350 (before the left shoulder, reaching over to the
    # right one), z 1000..1350 (the shoulders stand at 1187).
    return plate("x", 650.0, (-500.0, 500.0), (800.0, 1600.0), holes=[((-250.0, 350.0), (1000.0, 1350.0))])


def pillars():
    # x 600..700, y 50..150 and -150..-50: a hand reaches between them only at
    # orientations between the free orientation's 30-degree samples.
    points = []
    for y0 in (50.0, -150.0):
        x, y, z = (600.0, 700.0), (y0, y0 + 100.0), (0.0, 1500.0)
        points += plate("z", z[0], x, y) + plate("z", z[1], x, y)
        inner = (z[0] + STEP, z[1] - STEP)
        points += plate("y", y[0], x, inner) + plate("y", y[1], x, inner)
        points += plate("x", x[0], (y[0] + STEP, y[1] - STEP), inner) + plate("x", x[1], (y[0] + STEP, y[1] - STEP), inner)
    return points


SCENES = {
    "table-boxes": (scene, "table and three boxes"),
    "shelf": (shelf, "shelf with two rows of compartments"),
    "cluttered-table": (cluttered_table, "table with five boxes"),
    "wall-window": (wall_window, "wall with a window"),
    "pillars": (pillars, "two pillars 100 mm apart"),
}


def main():
    args = sys.argv[1:]
    name = "table-boxes"
    if len(args) >= 2 and args[0] == "--scene":
        name = args[1]
        args = args[2:]
    if len(args) > 1 or (len(args) == 1 and args[0] in ("-h", "--help")) or name not in SCENES:
        print(__doc__.strip())
        return 0 if args in (["-h"], ["--help"]) else 64
    make, title = SCENES[name]
    points = make()
    text = "# %s, %d points, mm, robot frame\n" % (title, len(points))
    text += "".join("%g %g %g\n" % p for p in points)
    if len(args) == 1 and args[0] != "-":
        with open(args[0], "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
