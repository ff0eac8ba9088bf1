"""A 3-D replay of a trajectory record (``kelvara-cli run --record`` or
``Simulation.save_trajectory``): both arms posed by the record's joint readings,
the torso and the head, the scene's obstacle points, the traces of both hand
points and the simulated time. Headless: no display is needed.

    python3 -m kelvara.replay RECORD.csv [--obstacles FILE] [--every K] [--fps F] -o OUT

OUT's ending chooses the form: ``.mp4`` an H.264 video (Debian's ffmpeg), ``.gif``
an animation (Pillow), ``.png`` a strip of stills. The frames are every K-th row of
the record from the first, and the last row; K is by default the rows of 0.2
simulated seconds for a video (played at F frames per second, default 10: twice
as fast as the run) and a sixth of the record for a strip (six stills). The scene
is FILE's points (an obstacle file as ``plan --obstacles`` reads it), else the
planner's built-in obstacle points. The robot's shapes are those of
``kelvara.urdf()``: the engine's bodies on the chain's links.
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np

from .records import RecordError, read_record_rows, write_replacing

FORMATS = (".mp4", ".gif", ".png")
MAX_STILLS = 24
FRAME_SECONDS = 0.2
LEFT_COLOUR, RIGHT_COLOUR = "#1f5fa8", "#2a9d4b"
OBSTACLE_COLOUR = (1.0, 0.2, 0.0)  # the viewer's cubes
VOXEL_MM = 25.0  # the scene is thinned to one point per voxel for drawing
MAX_SCENE_POINTS = 4000


class ReplayError(Exception):
    """A failure that ends the replay with exit status 1; the text names the file (and
    line) or starts with the program's name."""


def read_record(path):
    """The record's rows, shape (T, 31); ReplayError naming the file and line of the
    first malformed one."""
    try:
        return read_record_rows(path)
    except RecordError as e:
        raise ReplayError(str(e)) from None
    except OSError as e:
        raise ReplayError(f"{path}: {e.strerror or e}") from None


def frame_rows(count, every):
    """Every `every`-th row from the first, and the last."""
    rows = list(range(0, count, every))
    if rows[-1] != count - 1:
        rows.append(count - 1)
    return rows


def default_every(times, form):
    if form == ".png":
        return max(1, math.ceil((len(times) - 1) / 5))
    step = float(np.median(np.diff(times))) if len(times) > 1 else FRAME_SECONDS
    return max(1, round(FRAME_SECONDS / step)) if step > 0 else 1


def rpy_matrix(roll, pitch, yaw):
    cr, sr, cp, sp, cy, sy = (math.cos(roll), math.sin(roll), math.cos(pitch), math.sin(pitch),
                              math.cos(yaw), math.sin(yaw))
    return np.array([[cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr],
                     [sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr],
                     [-sp, cp * sr, cp * cr]])


def origin_of(element):
    """The 4x4 transform of an element's <origin> (URDF metres) in millimetres."""
    T = np.eye(4)
    origin = element.find("origin")
    if origin is not None:
        T[:3, :3] = rpy_matrix(*map(float, origin.get("rpy", "0 0 0").split()))
        T[:3, 3] = [1000.0 * float(v) for v in origin.get("xyz", "0 0 0").split()]
    return T


class RobotShapes:
    """The robot's look from its URDF document: per link its visuals, and the fixed
    joints' transforms; the arms' links are posed by kelvara.link_poses."""

    def __init__(self, urdf_text):
        root = ET.fromstring(urdf_text)
        self.visuals = {}
        for link in root.iter("link"):
            shapes = []
            for visual in link.findall("visual"):
                geometry = visual.find("geometry")[0]
                shapes.append((geometry.tag, {k: v for k, v in geometry.attrib.items()}, origin_of(visual),
                               visual.find("material").get("name") if visual.find("material") is not None else None))
            self.visuals[link.get("name")] = shapes
        self.joints = {}
        for joint in root.iter("joint"):
            self.joints[joint.find("child").get("link")] = (joint.find("parent").get("link"), origin_of(joint))

    def fixed_pose(self, link):
        """A link's pose in base_link with every joint on the way at 0."""
        T = np.eye(4)
        while link in self.joints:
            parent, origin = self.joints[link]
            T = origin @ T
            link = parent
        return T

    def capsules(self, link):
        """(start, end, radius) of each cylinder in the link's frame (mm)."""
        out = []
        for tag, attrib, T, _ in self.visuals.get(link, []):
            if tag == "cylinder":
                half = 500.0 * float(attrib["length"]) * T[:3, 2]
                out.append((T[:3, 3] - half, T[:3, 3] + half, 1000.0 * float(attrib["radius"])))
        return out


def box_faces(T, size):
    """The six faces of a box of sides `size` (m) at transform T (mm)."""
    half = 500.0 * np.array([float(v) for v in size.split()])
    corners = np.array([[sx, sy, sz] for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]) * half
    corners = corners @ T[:3, :3].T + T[:3, 3]
    quads = [(0, 1, 3, 2), (4, 5, 7, 6), (0, 1, 5, 4), (2, 3, 7, 6), (0, 2, 6, 4), (1, 3, 7, 5)]
    return [corners[list(q)] for q in quads]


def thin_scene(points):
    """One point per voxel, then at most MAX_SCENE_POINTS of them evenly."""
    if len(points) == 0:
        return points
    _, first = np.unique(np.floor(points / VOXEL_MM).astype(np.int64), axis=0, return_index=True)
    points = points[np.sort(first)]
    stride = max(1, math.ceil(len(points) / MAX_SCENE_POINTS))
    return points[::stride]


class Replay:
    """The record's frames and the robot's shapes, drawn into 3-D axes."""

    def __init__(self, record, scene):
        import kelvara
        from . import TRAJECTORY_COLUMNS

        column = {name: k for k, name in enumerate(TRAJECTORY_COLUMNS)}
        self.t = record[:, column["t"]]
        self.hands = {arm: record[:, [column[f"H{p}{a}"] for a in "XYZ"]] for arm, p in (("left", "L"), ("right", "R"))}
        self.shapes = RobotShapes(kelvara.urdf())
        self.names = kelvara.LINK_NAMES
        self.arms = {}
        for arm, p in (("left", "L"), ("right", "R")):
            q = record[:, [column[f"{p}{j}"] for j in range(1, 7)]]
            poses = kelvara.link_poses(arm, q)  # (T, 8, 4, 4)
            # The fingers' hinges are not in the record: at 0, on link 6.
            fingers = [self.shapes.joints[f"{arm}_finger{f}"][1] for f in (1, 2)]
            segments = []  # (frames of the capsule's ends (T, 2, 3), radius, column)
            for k, name in enumerate(self.names):
                frames = [(f"{arm}_{name}", poses[:, k])]
                if name == "link6":
                    frames += [(f"{arm}_finger{f + 1}", poses[:, k] @ fingers[f]) for f in range(2)]
                for link, T in frames:
                    for start, end, radius in self.shapes.capsules(link):
                        ends = np.stack([T[:, :3, :3] @ start + T[:, :3, 3], T[:, :3, :3] @ end + T[:, :3, 3]], axis=1)
                        segments.append((ends, radius, name == "link1"))
            self.arms[arm] = segments
        self.static = ["torso", "tilt_shaft", "camera", "camera_lens_left", "camera_lens_right"]

        robot = [ends.reshape(-1, 3) for segments in self.arms.values() for ends, _, _ in segments]
        for link in self.static:
            robot.append(self.shapes.fixed_pose(link)[:3, 3][None, :])
            for tag, attrib, V, _ in self.shapes.visuals.get(link, []):
                if tag == "box":
                    robot.extend(box_faces(self.shapes.fixed_pose(link) @ V, attrib["size"]))
        robot = np.concatenate(robot)
        self.low, self.high = robot.min(axis=0) - 150.0, robot.max(axis=0) + 150.0
        self.low[2] = 0.0
        inside = np.all((scene >= self.low) & (scene <= self.high), axis=1) if len(scene) else np.zeros(0, bool)
        self.scene = thin_scene(scene[inside])

    def draw(self, ax, row, pixels_per_mm):
        """Artists for one frame; update(row) moves them to another. The axes draw
        their artists in the order of their zorder: the torso and head, the
        columns, the scene, the arms, the traces."""
        from mpl_toolkits.mplot3d.art3d import Poly3DCollection

        ax.set_xlim(self.low[0], self.high[0])
        ax.set_ylim(self.low[1], self.high[1])
        ax.set_zlim(self.low[2], self.high[2])
        ax.set_box_aspect(self.high - self.low)
        ax.view_init(elev=15, azim=30)
        ax.set_xlabel("x (mm)", fontsize=7, labelpad=-8)
        ax.set_ylabel("y (mm)", fontsize=7, labelpad=-8)
        ax.set_zlabel("z (mm)", fontsize=7, labelpad=-8)
        ax.tick_params(labelsize=6, pad=-3)
        for link in self.static:
            T = self.shapes.fixed_pose(link)
            for tag, attrib, V, material in self.shapes.visuals.get(link, []):
                colour = "#2040d0" if material == "blue" else "#c8c8c8"
                if tag == "box":
                    ax.add_collection3d(Poly3DCollection(box_faces(T @ V, attrib["size"]), facecolor=colour,
                                                         edgecolor="#707070", linewidth=0.3, alpha=0.45, zorder=1))
                elif tag == "sphere":
                    p = (T @ V)[:3, 3]
                    ax.scatter([p[0]], [p[1]], [p[2]], s=12, color="#909090", depthshade=False, zorder=1)
        if len(self.scene):
            ax.scatter(self.scene[:, 0], self.scene[:, 1], self.scene[:, 2], s=2, color=OBSTACLE_COLOUR,
                       alpha=0.6, depthshade=False, linewidths=0, zorder=3)
        self.lines = []
        for arm, colour in (("left", LEFT_COLOUR), ("right", RIGHT_COLOUR)):
            for ends, radius, column in self.arms[arm]:
                # The engine's broad columns below the shoulders are drawn faint, under the arms.
                width = max(1.2, 2 * radius * pixels_per_mm * 72.0 / ax.figure.dpi)
                (line,) = ax.plot(*ends[row].T, color=colour, lw=width, solid_capstyle="round",
                                  alpha=0.3 if column else 0.95, zorder=2 if column else 4)
                self.lines.append((line, ends))
        self.traces = []
        for arm, colour in (("left", LEFT_COLOUR), ("right", RIGHT_COLOUR)):
            (trace,) = ax.plot(*self.hands[arm][: row + 1].T, color=colour, lw=0.9, ls="--", alpha=0.8, zorder=5)
            self.traces.append((trace, self.hands[arm]))
        self.clock = ax.text2D(0.03, 0.93, "", transform=ax.transAxes, fontsize=9)
        ax.text2D(0.03, 0.88, "left arm", color=LEFT_COLOUR, transform=ax.transAxes, fontsize=8)
        ax.text2D(0.03, 0.84, "right arm", color=RIGHT_COLOUR, transform=ax.transAxes, fontsize=8)
        self.update(row)

    def update(self, row):
        for line, ends in self.lines:
            line.set_data_3d(*ends[row].T)
        for trace, hand in self.traces:
            trace.set_data_3d(*hand[: row + 1].T)
        self.clock.set_text(f"t = {self.t[row]:.2f} s")


def pixels_per_mm(fig, ax, replay):
    fig.canvas.draw()
    box = ax.get_window_extent()
    return 0.8 * min(box.width, box.height) / float(np.max(replay.high - replay.low))


def new_figure(width, height, dpi):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt.figure(figsize=(width, height), dpi=dpi)


def render_video(replay, rows, fps, out, form):
    """Draws the frames into the file `out` (ffmpeg for .mp4, Pillow for .gif)."""
    import matplotlib.pyplot as plt

    small = form == ".gif"
    fig = new_figure(6.4 if small else 8.0, 4.8 if small else 6.0, 80 if small else 100)
    ax = fig.add_axes([0, 0, 1, 1], projection="3d", computed_zorder=False)
    replay.draw(ax, rows[0], pixels_per_mm(fig, ax, replay))
    width, height = fig.canvas.get_width_height()
    try:
        if form == ".mp4":
            ffmpeg = shutil.which("ffmpeg")
            if ffmpeg is None:
                raise ReplayError("kelvara.replay: ffmpeg is not installed (Debian's package ffmpeg)")
            command = [ffmpeg, "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                       "-s", f"{width}x{height}", "-r", str(fps), "-i", "-", "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4", out]
            with subprocess.Popen(command, stdin=subprocess.PIPE, stderr=subprocess.PIPE) as encoder:
                try:
                    for row in rows:
                        replay.update(row)
                        fig.canvas.draw()
                        encoder.stdin.write(fig.canvas.buffer_rgba())
                    encoder.stdin.close()
                except BrokenPipeError:
                    pass
                error = encoder.stderr.read().decode(errors="replace").strip()
                if encoder.wait() != 0:
                    raise ReplayError(f"kelvara.replay: ffmpeg failed: {error or 'exit status ' + str(encoder.returncode)}")
        else:
            from PIL import Image

            frames = []
            for row in rows:
                replay.update(row)
                fig.canvas.draw()
                image = Image.frombuffer("RGBA", (width, height), fig.canvas.buffer_rgba(), "raw", "RGBA", 0, 1)
                frames.append(image.convert("RGB").quantize(colors=64, method=Image.Quantize.MEDIANCUT))
            frames[0].save(out, format="GIF", save_all=True, append_images=frames[1:],
                           duration=round(1000 / fps), loop=0)
    finally:
        plt.close(fig)


def render_strip(replay, rows, out):
    import matplotlib.pyplot as plt

    columns = min(len(rows), 3)
    lines = math.ceil(len(rows) / columns)
    fig = new_figure(4.0 * columns, 3.6 * lines, 100)
    for n, row in enumerate(rows):
        ax = fig.add_subplot(lines, columns, n + 1, projection="3d", computed_zorder=False)
        ax.set_position([(n % columns) / columns, 1 - (n // columns + 1) / lines, 1 / columns, 1 / lines])
        replay.draw(ax, row, pixels_per_mm(fig, ax, replay))
    try:
        fig.savefig(out, format="png", dpi=100)
    finally:
        plt.close(fig)


def write_output(out, write, inputs=()):
    """write(path) onto a temporary file that replaces `out` whole, or nothing."""
    try:
        write_replacing(out, write, inputs)
    except OSError as e:
        raise ReplayError(f"kelvara.replay: cannot write {out}: {e.strerror or e}") from None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m kelvara.replay", description=__doc__.split("\n\n")[0])
    parser.add_argument("record", help="trajectory record (CSV)")
    parser.add_argument("-o", "--output", required=True, help="video (.mp4, .gif) or strip of stills (.png)")
    parser.add_argument("--obstacles", metavar="FILE", help="obstacle file: the scene's points (X Y Z mm per line)")
    parser.add_argument("--every", type=int, metavar="K", help="draw every K-th row of the record (and the last)")
    parser.add_argument("--fps", type=float, default=10.0, metavar="F", help="frames per second of a video (default 10)")
    args = parser.parse_args(argv)
    form = os.path.splitext(args.output)[1].lower()
    if form not in FORMATS:
        parser.error(f"OUT must end in {', '.join(FORMATS)}: {args.output}")
    if args.every is not None and args.every < 1:
        parser.error("--every must be at least 1")
    if not (math.isfinite(args.fps) and 0 < args.fps <= 1000):
        parser.error("--fps must be above 0 and at most 1000")
    if os.path.isdir(args.output):
        print(f"kelvara.replay: cannot write {args.output}: it is a directory", file=sys.stderr)
        return 1

    import kelvara

    try:
        record = read_record(args.record)
        try:
            scene = kelvara.load_obstacles(args.obstacles) if args.obstacles else kelvara.builtin_obstacles()
        except OSError as e:
            raise ReplayError(f"{args.obstacles}: {e.strerror or e}")
        except ValueError as e:
            raise ReplayError(str(e))  # "FILE:LINE: ..."
        every = args.every or default_every(record[:, 0], form)
        rows = frame_rows(len(record), every)
        if form == ".png" and len(rows) > MAX_STILLS:
            raise ReplayError(f"kelvara.replay: {len(rows)} stills, a strip holds at most {MAX_STILLS} "
                              "(a larger --every)")
        replay = Replay(record, np.asarray(scene, dtype=float).reshape(-1, 3))
        if form == ".png":
            write_output(args.output, lambda path: render_strip(replay, rows, path), (args.record, args.obstacles))
        else:
            write_output(args.output, lambda path: render_video(replay, rows, args.fps, path, form),
                         (args.record, args.obstacles))
    except ReplayError as e:
        print(e, file=sys.stderr)
        return 1
    except ImportError as e:
        print(f"kelvara.replay: {(e.name or str(e)).split('.')[0]} is missing: scripts/install-deps.sh --plots installs what the "
              "drawings need", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
