#!/usr/bin/python3
"""Draws the robot's shapes as the safe motions test them, at the ready posture
(Start's targets), from the front and from the robot's right side, into a PNG:
each arm's bodies (kelvara.body_capsules), the parts that never move
(kelvara.robot_parts) and the chain's frames (kelvara.link_poses: x red, y green,
z blue). Needs the built Python package and matplotlib (Debian:
python3-matplotlib).

    scripts/draw-robot.py BUILD_DIR OUT.png
"""
import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.patches import Circle, Polygon, Rectangle  # noqa: E402

# Start's targets: the ready posture (degrees).
READY_DEG = {"left": (0, -67, 229, 0, -5.74, -89.96), "right": (180, -124, -34, 0, 0, 0)}
ARM_COLOURS = {"left": "#4f81bd", "right": "#c0504d"}
FIXED_COLOUR = "#9a9a9a"
AXIS_COLOURS = ("#d62728", "#2ca02c", "#1f77b4")
AXIS_MM = 60

# A view: the robot-frame axes along the picture's right and up, and the one towards the viewer.
VIEWS = (
    ("from the front", np.array([0, 1, 0]), np.array([0, 0, 1]), np.array([1, 0, 0]), "y (mm)"),
    ("from the right side", np.array([1, 0, 0]), np.array([0, 0, 1]), np.array([0, -1, 0]), "x (mm)", True),
)


def stadium(a, b, radius, steps=16):
    """The outline of a capsule of 2-D ends a, b: two half circles joined."""
    d = b - a
    angle = np.arctan2(d[1], d[0]) if np.hypot(*d) > 1e-9 else 0.0
    half = np.linspace(-np.pi / 2, np.pi / 2, steps)
    around_b = b + radius * np.column_stack((np.cos(angle + half), np.sin(angle + half)))
    around_a = a + radius * np.column_stack((np.cos(angle + np.pi + half), np.sin(angle + np.pi + half)))
    return np.vstack((around_b, around_a))


def shapes(kelvara):
    """(a point to sort by depth, kind, geometry, colour) of every shape, mm, robot frame."""
    out = []
    for part in kelvara.robot_parts():
        if part["kind"] == "box":
            out.append(((part["lo"] + part["hi"]) / 2, "box", (part["lo"], part["hi"]), FIXED_COLOUR))
        elif part["kind"] == "sphere":
            out.append((part["centre"], "capsule", (part["centre"], part["centre"], part["radius"]), FIXED_COLOUR))
        else:
            out.append(((part["a"] + part["b"]) / 2, "capsule", (part["a"], part["b"], part["radius"]), FIXED_COLOUR))
    for arm, colour in ARM_COLOURS.items():
        for body in kelvara.body_capsules(arm, np.radians(READY_DEG[arm]))[1:]:
            a, b = body[:3], body[3:6]
            out.append(((a + b) / 2, "capsule", (a, b, body[6]), colour))
    return out


# Frames (link_poses indices) named in the side view, on the left arm.
NAMED_FRAMES = {2: "shoulder", 3: "elbow", 5: "wrist", 7: "hand"}


def draw_view(ax, kelvara, title, right, up, towards, xlabel, names=False):
    def flat(p):
        return np.array([p @ right, p @ up])

    for _, kind, geometry, colour in sorted(shapes(kelvara), key=lambda s: s[0] @ towards):
        style = dict(facecolor=colour, edgecolor="black", linewidth=0.5, alpha=0.55)
        if kind == "box":
            lo, hi = geometry
            corners = np.array([flat(lo), flat(hi)])
            low = corners.min(axis=0)
            ax.add_patch(Rectangle(low, *(corners.max(axis=0) - low), **style))
        else:
            a, b, radius = geometry
            if np.allclose(a, b):
                ax.add_patch(Circle(flat(a), radius, **style))
            else:
                ax.add_patch(Polygon(stadium(flat(a), flat(b), radius), closed=True, **style))
    for arm in ARM_COLOURS:
        poses = kelvara.link_poses(arm, np.radians(READY_DEG[arm]))
        chain = np.array([flat(pose[:3, 3]) for pose in poses])
        ax.plot(chain[:, 0], chain[:, 1], color="black", linewidth=0.8, linestyle=":")
        for pose in poses:
            origin = flat(pose[:3, 3])
            for axis, colour in enumerate(AXIS_COLOURS):
                tip = flat(pose[:3, 3] + AXIS_MM * pose[:3, axis])
                ax.plot([origin[0], tip[0]], [origin[1], tip[1]], color=colour, linewidth=1.4,
                        solid_capstyle="round")
            ax.plot(*origin, marker="o", markersize=2.5, color="black")
        if names and arm == "left":
            for k, name in NAMED_FRAMES.items():
                ax.annotate(name, flat(poses[k][:3, 3]), xytext=(-14, 0), textcoords="offset points",
                            ha="right", va="center", fontsize=7)
    ax.set_title(title, fontsize=10)
    ax.set_xlabel(xlabel, fontsize=8)
    ax.set_ylabel("z (mm)", fontsize=8)
    ax.tick_params(labelsize=7)
    ax.set_aspect("equal")
    ax.grid(True, linewidth=0.3, alpha=0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("out")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import kelvara

    fig, axes = plt.subplots(1, 2, figsize=(9, 5.8), dpi=100)
    for ax, view in zip(axes, VIEWS):
        draw_view(ax, kelvara, *view)
    axes[0].set_xlim(-560, 560)
    axes[1].set_xlim(-360, 760)
    for ax in axes:
        ax.set_ylim(450, 1620)
    handles = [Rectangle((0, 0), 1, 1, facecolor=c, alpha=0.55, edgecolor="black", linewidth=0.5)
               for c in (ARM_COLOURS["left"], ARM_COLOURS["right"], FIXED_COLOUR)]
    handles += [plt.Line2D([], [], color=c, linewidth=1.4) for c in AXIS_COLOURS]
    fig.legend(handles, ["left arm's bodies", "right arm's bodies", "fixed parts (torso, head, shoulder columns)",
                         "frame x", "frame y", "frame z"], loc="lower center", ncol=6, fontsize=7, frameon=False,
               bbox_to_anchor=(0.5, 0.0))
    fig.suptitle("The robot's shapes at the ready posture, with the chain's frames", fontsize=11)
    fig.tight_layout(rect=(0, 0.05, 1, 0.97))
    fig.savefig(args.out, dpi=100)


if __name__ == "__main__":
    main()
