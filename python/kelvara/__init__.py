"""Kelvara, the dual-arm robot simulator, from Python.

The functions and the Simulation class call the same libraries as the control
panel and kelvara-cli. Arrays are NumPy arrays. Units, everywhere unless a
function says otherwise: joint angles in radians (arm convention, joints 1-6),
lengths in millimetres in the robot frame (x forward, y to the robot's left,
z up), simulated time in seconds; ``arm`` is ``"left"`` or ``"right"``. Three
places keep the units of the tools they mirror: ``ik`` takes roll, pitch and
yaw in degrees (as ``kelvara-cli ik``), ``fk`` gives them in radians (as the
information boxes), and ``plan`` returns degrees (the planner's unit).

- ``fk(arm, q)``: hand pose ``X Y Z ROLL PITCH YAW`` (mm, radians) of joint
  angles q (radians), shape (6,) or (N, 6).
- ``ik(arm, x, y, z, roll=0, pitch=0, yaw=0)``: the arm's goal conversion (mm;
  roll, pitch, yaw in degrees) into joint angles (radians), shape (6,); raises
  ``NoSolution``. ``ik(arm, goals)`` with goals (N, 3) or (N, 6) gives (N, 6),
  rows of NaN where the conversion fails.
- ``collide(arm, q, point)``: 0 when the point (mm) is free in configuration q
  (radians), else the segment (5, 4, 3 or 2) whose cylinder counted the hit.
- ``random(seed, count=10, unit=False)``: the planner's random source.
- ``plan(x, y, z, seed=None, obstacles=None)``: the left Move's planning
  request (goal in whole mm); the path in degrees, shape (N, 6), in the order
  the arm is commanded; raises ``NoSolution`` or ``NoPath``. ``obstacles``: an
  (N, 3) array of points (mm) or the path of an obstacle file.
- ``load_obstacles(path, mesh_spacing=5.0)``: an obstacle file's points (mm),
  shape (N, 3): ``.xyz`` text, a point cloud (``.ply``, ``.pcd``) or a mesh
  (``.stl``, ``.obj``, ``.off``, ``.ply`` with faces) sampled every
  ``mesh_spacing`` mm;
  ``builtin_obstacles()``: the planner's built-in 88 points.
- ``check(pass_path, obstacles=None, resolution=1.0, clearance=0.0,
  model="robot")``: the findings of ``kelvara-cli check`` (resolution in
  degrees, clearance in mm; ``model`` "robot" or "planner" as ``--model``) as a
  list of dicts (``line``, ``kind``, ``arm``, the fields of the finding and its
  ``text``).
- ``valid(arm, q, *, other=None, obstacles=None, clearance=0.0)``: the one
  validity test of a configuration q (radians) against the obstacle points and
  the other arm at ``other`` (radians), keeping ``clearance`` mm.
- ``motion(arm, x, y, z, *, start=None, other=None, obstacles=None,
  clearance=0.0, seed=None, speed=0.4, accel=1.0, rpy=None, free_axis=False,
  any_orientation=False, to=None, line=False, other_may_move=False,
  samples=20000)``: a safe,
  shortened, timed motion to the goal as a ``Motion`` (path in radians, times and
  duration in seconds, length in radians; speed rad/s, accel rad/s^2);
  ``motion("both", left=..., right=...)`` moves both arms at once.
- ``write_pass(path, left, right)``: a pass file from (N, 6) or (6,) joint
  angles in radians (``plan`` returns degrees: pass ``numpy.radians(path)``).
- ``Simulation(run_dir=".", step=0.01, manual=False, record_every=0,
  obstacles=None)``: a run in simulated time (one per process; step in
  seconds; obstacles a scene in the world); ``move(arm, x, y, z, seed=None,
  speed=0.4, accel=1.0, *, clearance=0.0, ...)`` runs a safe motion in it (the
  goal forms of ``motion``; ``move("both", left=..., right=...)``; ``plan_obstacles=`` plans
  around other points than the world's, what the camera saw, say), ``move_left`` returns degrees, ``move_right`` and
  ``play`` radians; ``body_poses(arm)`` gives the engine's bodies of the arm
  where they stand, (8, 4, 4) in mm, to lay beside ``link_poses``.
- ``set_verbose(True)`` lets the program's console lines through to stdout.
- ``urdf(param=None)``: the robot as a URDF document (the text of ``kelvara-cli
  urdf``) with the positions of the RobotParam.txt at ``param``; without one, with
  the positions fk, ik and the engine are built with (the shipped file's).
- ``link_poses(arm, q)``: the frames of the arm's links ``LINK_NAMES`` (the URDF's
  ``left_arm_base`` ... ``left_hand``) at joint angles q, (8, 4, 4) homogeneous
  transforms in the robot frame (mm), or (N, 8, 4, 4) for q of shape (N, 6).
- ``collision_cylinders(arm, q)``: the planner's four cylinders of the arm, the
  ones ``collide`` and ``check`` test, shape (4, 8) with the columns
  ``CYLINDER_COLUMNS`` (segment, start and end point in mm, radius), in the order
  they are tested (segments 5, 4, 3, 2); (N, 4, 8) for q of shape (N, 6).
- ``body_capsules(arm, q)``: the arm's eight bodies ``BODY_NAMES`` (links 1-6,
  fingers 1-2) at joint angles q as the engine simulates them and the safe
  motions test them: shape (8, 7) with the columns ``CAPSULE_COLUMNS`` (the
  segment's ends a and b in mm, the radius in mm); (N, 8, 7) for q (N, 6).
- ``robot_parts()``: the robot's parts that never move (torso, head, shoulder
  columns) as the safe motions test them: a list of dicts with ``name``,
  ``kind`` ("box": ``lo``, ``hi`` corners; "sphere": ``centre``, ``radius``;
  "capsule": ends ``a``, ``b`` and ``radius``), mm, robot frame.
- ``camera(*, obstacles=None, left=None, right=None, width=640, height=480,
  fov=58, tilt=35, near=200, far=4000, noise=0, seed=1, param=None)``: what the
  head's depth camera sees of the robot in a posture (default the ready
  posture) among obstacles (default the built-in cubes): depths in mm along the
  view, shape (height, width), 0 for no return; ``Simulation.depth()`` the same
  of the world as it stands in a run.
- ``depth_to_points(depth, *, fov=58, tilt=35, position=None, left=None,
  right=None, drop_robot=False, drop_floor=False)``: the points (N, 3) in mm
  that a depth image sees; ``drop_robot`` leaves out the robot in the posture
  left, right, ``drop_floor`` the floor.
- ``python3 -m kelvara.replay RECORD.csv -o OUT``: a 3-D replay of a record.

Every function here is a plain module function, so that it can be sent to
worker processes (``multiprocessing.Pool.map``, Dask).
"""

from . import _kelvara
from ._kelvara import (  # noqa: F401
    LEFT_MOVE_START,
    PASS_FILE_MAX_LINES,
    TRAJECTORY_COLUMNS,
    Error,
    NoPath,
    Motion,
    NoSolution,
    Simulation,
)
from ._kelvara import BODY_NAMES, CAPSULE_COLUMNS, CYLINDER_COLUMNS, LINK_NAMES  # noqa: F401

__all__ = [
    "Error", "NoPath", "NoSolution", "Simulation", "TRAJECTORY_COLUMNS", "PASS_FILE_MAX_LINES",
    "LEFT_MOVE_START", "builtin_obstacles", "check", "collide", "fk", "ik", "load_obstacles", "plan", "random",
    "set_verbose", "valid", "motion", "Motion", "write_pass",
]
__all__ += ["CYLINDER_COLUMNS", "LINK_NAMES", "collision_cylinders", "link_poses", "urdf"]
__all__ += ["BODY_NAMES", "CAPSULE_COLUMNS", "body_capsules", "robot_parts"]
__all__ += ["camera", "depth_to_points"]


def set_verbose(verbose):
    """Lets the program's console lines (the planner's lines, the movers'
    traces) through to stdout (True), or keeps them quiet (False, the default)."""
    return _kelvara.set_verbose(verbose)


def fk(arm, q):
    """Hand pose of joint angles ``q`` (radians, shape (6,) or (N, 6)) as the
    arm information box shows it: ``X Y Z`` in mm (robot frame), then ``ROLL
    PITCH YAW`` in radians; shape (6,) or (N, 6)."""
    return _kelvara.fk(arm, q)


def ik(arm, x, y=None, z=None, roll=0.0, pitch=0.0, yaw=0.0, *, all=False):
    """The arm's goal conversion of one goal (x, y, z in mm, robot frame; roll,
    pitch, yaw in degrees) into joint angles (radians, shape (6,)); raises
    ``NoSolution``. With one array of goals of shape (N, 3) or (N, 6) (mm and
    degrees), gives (N, 6) radians with rows of NaN where it fails.

    ``all=True``: every inverse kinematics branch whose hand reaches the pose
    exactly, shape (K, 6), K from 0 to 8 (the hand as the goal conversion leaves
    it: fk's roll is ``roll`` - 180 degrees), as ``kelvara-cli ik --all``."""
    if y is None and z is None:
        if all:
            raise TypeError("ik(all=True) takes x, y and z of one goal")
        return _kelvara.ik_batch(arm, x)
    if y is None or z is None:
        raise TypeError("ik() takes x, y and z of one goal, or one array of goals")
    return _kelvara.ik(arm, x, y, z, roll, pitch, yaw, all=all)


def collide(arm, q, point):
    """0 when ``point`` (x, y, z in mm, robot frame) is free of the arm in
    configuration ``q`` (radians, shape (6,)), else the segment (5, 4, 3 or 2)
    whose cylinder counted the hit."""
    return _kelvara.collide(arm, q, point)


def random(seed, count=10, unit=False):
    """The first ``count`` outputs of the planner's random source seeded with
    ``seed`` (an integer from 0 to 2**32 - 1): 32-bit words, or with
    ``unit=True`` numbers in [0, 1]. Each thread has a source of its own."""
    return _kelvara.random(seed, count, unit)


def plan(x, y, z, seed=None, obstacles=None):
    """The left Move's planning request for the goal x, y, z (mm, robot frame,
    whole millimetres as the goal edits read them): the path in DEGREES, shape
    (N, 6), in the order the arm is commanded. ``seed``: an integer seed of the
    planner's random source (the same seed gives the same path, whatever other
    threads do). ``obstacles``: an (N, 3) array of points (mm) or the path of an
    obstacle file instead of the built-in points. Raises ``NoSolution`` or
    ``NoPath``."""
    return _kelvara.plan(x, y, z, seed, obstacles)


def load_obstacles(path, mesh_spacing=5.0):
    """The points of an obstacle file (mm, robot frame), shape (N, 3), read by
    the file's extension: a point cloud (``.ply`` without faces, ``.pcd``) gives
    its points, a mesh (``.stl``, ``.obj``, ``.off``, ``.ply`` with faces) its
    surfaces sampled every ``mesh_spacing`` mm (0.5 to 100), anything else is
    read as ``X Y Z`` per line. An ``obstacles=`` path elsewhere is read the
    same way with the default spacing. A missing file raises
    ``FileNotFoundError``, bad contents ``ValueError`` naming the file (and the
    line, in text)."""
    return _kelvara.load_obstacles(path, mesh_spacing)


def builtin_obstacles():
    """The planner's 88 built-in obstacle points (mm, robot frame), shape (88, 3)."""
    return _kelvara.builtin_obstacles()


def check(pass_path, obstacles=None, resolution=1.0, clearance=0.0, model="robot"):
    """The findings of ``kelvara-cli check`` for a pass file (angles in
    radians): a list of dicts with ``line``, ``kind``, ``arm``, the fields of
    the finding (angles in degrees, points and distances in mm) and its
    ``text``. ``resolution``: degrees per sample of a motion; ``clearance``: mm
    the arms (and, with the robot's shapes, every body) must keep; ``obstacles``:
    an (N, 3) array (mm) or an obstacle file instead of the built-in points;
    ``model``: "robot" (the robot's own shapes, with room for the servo's band)
    or "planner" (the left Move's cylinders)."""
    return _kelvara.check(pass_path, obstacles, resolution, clearance, model)


def valid(arm, q, *, other=None, obstacles=None, clearance=0.0):
    """The one validity test of an arm configuration ``q`` (radians, shape
    (6,)) with the robot's own shapes (``body_capsules``): every body at least
    ``clearance`` mm from the obstacle points (each widened by the 4.33 mm of
    the world's box around it), from the torso, the head and the other arm's
    shoulder column, and, with ``other`` (the other arm's angles, radians), from
    the other arm's bodies. ``obstacles``: an (N, 3) array (mm) or an obstacle
    file instead of the built-in points (with the robot's shapes, the 18 of the
    table's edge)."""
    return _kelvara.valid(arm, q, other=other, obstacles=obstacles, clearance=clearance)


def motion(arm, x=None, y=None, z=None, *, start=None, other=None, obstacles=None, clearance=0.0, seed=None,
           speed=0.4, accel=1.0, rpy=None, free_axis=False, any_orientation=False, to=None, line=False,
           other_may_move=False, left=None, right=None, samples=20000):
    """A motion the arm can run safely to the hand goal x, y, z (mm, robot
    frame), as a ``Motion``: planned from ``start`` (radians; default the arm's
    Start target) to the goal's exact configuration, every node and straight
    segment proved clear of the obstacle points and of the other arm held at
    ``other`` (radians; default its Start target), keeping ``clearance`` mm;
    shortened, and timed within ``speed`` (rad/s) and ``accel`` (rad/s^2) per
    joint without stopping at its nodes. ``Motion.path`` (N, 6) radians,
    ``times`` (N,) s, ``duration`` s, ``length`` rad, ``sample(dt)`` (T, 6);
    ``numpy.asarray(motion)`` is the path. Raises ``NoSolution`` or ``NoPath``
    with the reason, also as fields to sort failures by: ``reason``,
    ``failure`` (its kind: "goal collides", "no path", ...), ``arm``, ``body``,
    ``obstacle`` (a point as (x, y, z), or a part's or body's name), ``joint``,
    ``miss_mm``, ``samples`` (None where one does not apply).

    Every inverse kinematics branch of the goal is a goal configuration; the
    one reached is ``Motion.goal`` (and ``Motion.branch``). Goal forms, as
    ``kelvara-cli motion``'s options: ``rpy`` (roll, pitch, yaw in degrees, as
    ``fk`` prints a pose; default the hand straight ahead), ``free_axis=True``
    (the turn about the hand's axis free), ``any_orientation=True``, ``to`` (a
    joint goal, radians, instead of x, y, z), ``line=True`` (the hand along the
    straight segment from where it is, its orientation kept).
    ``other_may_move=True``: when the other arm is in the way, it yields and both
    move (``Motion.path`` is then (N, 12), the left arm's joints first). Both
    arms at once: ``motion("both", left=..., right=...)``, each a hand point
    (x, y, z) or a dict with ``xyz`` or ``to`` and ``rpy``, ``free_axis``,
    ``any_orientation``; ``start`` is then both arms' 12 angles. ``samples``
    is the search's budget of random samples (100 to 10,000,000): ``NoPath``
    with "no path within N samples" may find one with a larger budget."""
    return _kelvara.motion(arm, x, y, z, start=start, other=other, obstacles=obstacles, clearance=clearance,
                           seed=seed, speed=speed, accel=accel, rpy=rpy, free_axis=free_axis,
                           any_orientation=any_orientation, to=to, line=line, other_may_move=other_may_move,
                           left=left, right=right, samples=samples)


def write_pass(path, left, right):
    """Writes a pass file that ``Simulation.play``, ``kelvara-cli run --pass``
    and the panel's dual-arm Move play: one line per row of ``left`` and
    ``right`` (joint angles in RADIANS, shape (N, 6) or (6,), a single row
    holding that arm still on every line). ``plan`` returns degrees: pass
    ``np.radians(path)``. The file appears whole or not at all, with the same
    rules as ``kelvara-cli plan --pass-out`` (an existing target must be a
    regular file with one link; its mode is kept)."""
    return _kelvara.write_pass(path, left, right)


def urdf(param=None):
    """The robot as a URDF document (the text of ``kelvara-cli urdf``; lengths in
    metres, angles in radians as URDF has them) with the positions of the
    RobotParam.txt at ``param``; without one, the positions fk, ik and the engine
    are built with."""
    return _kelvara.urdf(param)


def link_poses(arm, q):
    """The frames of the arm's links ``LINK_NAMES`` at joint angles ``q``
    (radians): (8, 4, 4) homogeneous transforms in the robot frame (mm), or
    (N, 8, 4, 4) for q of shape (N, 6)."""
    return _kelvara.link_poses(arm, q)


def collision_cylinders(arm, q):
    """The planner's four cylinders of the arm at ``q`` (radians), the ones
    ``collide``, ``valid`` and ``check`` test: shape (4, 8) with the columns
    ``CYLINDER_COLUMNS`` (segment, start and end point in mm, radius in mm), in
    test order (segments 5, 4, 3, 2); (N, 4, 8) for q of shape (N, 6)."""
    return _kelvara.collision_cylinders(arm, q)


def body_capsules(arm, q):
    """The arm's bodies ``BODY_NAMES`` (links 1-6, fingers 1-2, closed) at joint
    angles ``q`` (radians), the capsules the engine simulates and the safe
    motions test: shape (8, 7) with the columns ``CAPSULE_COLUMNS`` (the ends a
    and b of the capsule's segment in mm, robot frame, and its radius in mm);
    (N, 8, 7) for q of shape (N, 6)."""
    return _kelvara.body_capsules(arm, q)


def robot_parts():
    """The robot's parts that never move, as the safe motions test them: the
    torso, the head's camera, tilt shaft and lenses, and both shoulder columns
    (each arm's link 1 turns about its own axis only). A list of dicts with
    ``name`` ("the torso", ...) and ``kind``: "box" with corners ``lo`` and
    ``hi``, "sphere" with ``centre`` and ``radius``, "capsule" with the
    segment's ends ``a``, ``b`` and ``radius`` (mm, robot frame)."""
    return _kelvara.robot_parts()


def camera(*, obstacles=None, left=None, right=None, width=640, height=480, fov=58.0, tilt=35.0, near=200.0,
           far=4000.0, noise=0.0, seed=1, param=None):
    """What the head's depth camera sees of the robot in a posture (left, right:
    six angles in radians each, default the ready posture) among obstacles (an
    (N, 3) array of points in mm or an obstacle file, put into the world as a
    run puts them; default the built-in cubes), ray cast pixel by pixel.
    Returns the depths in mm along the camera's view, a float32 array of shape
    (height, width), 0 where nothing returns. The camera stands at CAMERA_X/Y/Z
    of ``param`` (default RobotParam.txt in the working directory, else the
    head's camera box) and looks along +x, tilted down by ``tilt`` degrees;
    ``fov`` is the horizontal field of view in degrees, ``near`` and ``far``
    the range returned (mm), ``noise`` the standard deviation (mm) at 1 m of a
    Gaussian depth noise that grows with the depth squared, repeatable by
    ``seed``. The array is what ``kelvara-cli camera -o`` writes, unrounded."""
    return _kelvara.camera(obstacles=obstacles, left=left, right=right, width=width, height=height, fov=fov,
                           tilt=tilt, near=near, far=far, noise=noise, seed=seed, param=param)


def depth_to_points(depth, *, fov=58.0, tilt=35.0, position=None, left=None, right=None, drop_robot=False,
                    drop_floor=False):
    """The points, shape (N, 3) in mm in the robot frame and row by row, that a
    depth image (H, W) in mm sees; a pixel of 0, NaN or below 0 sees nothing.
    ``fov`` and ``tilt`` are the image's (as ``camera`` took it), ``position``
    the camera's point (default CAMERA_X/Y/Z of RobotParam.txt in the working
    directory). ``drop_robot`` leaves out the points on the robot's own bodies
    (within 15 mm) in the posture ``left``, ``right`` (radians, default the
    ready posture); ``drop_floor`` the points below 1 mm. With both, the points
    ``kelvara-cli camera --points`` writes, ready for ``obstacles=``."""
    return _kelvara.depth_to_points(depth, fov=fov, tilt=tilt, position=position, left=left, right=right,
                                    drop_robot=drop_robot, drop_floor=drop_floor)
