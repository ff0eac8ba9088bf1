#!/usr/bin/python3
"""Writes an obstacle scene for `kelvara-cli plan --obstacles`: a table top in
front of the robot and three boxes on it, as a depth camera above the table
would see them (the table's top, the boxes' tops and sides), sampled every
5 mm. One point per line, "X Y Z" in mm, robot frame (x forward, y to the
robot's left, z up).

    scripts/make-scene.py [OUT]        (default: standard output)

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


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help")):
        print(__doc__.strip())
        return 0 if len(sys.argv) == 2 else 64
    points = scene()
    text = "# table and three boxes, %d points, mm, robot frame\n" % len(points)
    text += "".join("%g %g %g\n" % p for p in points)
    if len(sys.argv) == 2 and sys.argv[1] != "-":
        with open(sys.argv[1], "w") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
