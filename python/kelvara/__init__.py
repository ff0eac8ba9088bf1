"""Kelvara, the dual-arm robot simulator, from Python.

The functions and the Simulation class call the same libraries as the control
panel and kelvara-cli. Arrays are NumPy arrays; angles are radians unless said
otherwise, lengths millimetres in the robot frame (x forward, y to the robot's
left, z up); ``arm`` is ``"left"`` or ``"right"``.

- ``fk(arm, q)``: hand pose ``X Y Z ROLL PITCH YAW`` of joint angles q, shape
  (6,) or (N, 6).
- ``ik(arm, x, y, z, roll=0, pitch=0, yaw=0)``: the arm's goal conversion
  (roll, pitch, yaw in degrees), shape (6,); raises ``NoSolution``.
  ``ik(arm, goals)`` with goals (N, 3) or (N, 6) gives (N, 6), rows of NaN
  where the conversion fails.
- ``collide(arm, q, point)``: 0 when the point is free, else the segment
  (5, 4, 3 or 2) whose cylinder counted the hit.
- ``random(seed, count=10, unit=False)``: the planner's random source.
- ``plan(x, y, z, seed=None, obstacles=None)``: the left Move's planning
  request; the path in degrees, shape (N, 6), in the order the arm is
  commanded; raises ``NoSolution`` or ``NoPath``. ``obstacles``: an (N, 3)
  array of points or the path of an obstacle file instead of the built-in set.
- ``load_obstacles(path)``: an obstacle file's points, shape (N, 3);
  ``builtin_obstacles()``: the planner's built-in 88 points.
- ``Simulation(run_dir=".", step=0.01, manual=False, record_every=0)``: a run in
  simulated time (one per process).
- ``check(pass_path, obstacles=None, resolution=1.0, clearance=0.0)``: the
  findings of ``kelvara-cli check`` as a list of dicts (``line``, ``kind``,
  ``arm``, the fields of the finding and its ``text``).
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
- ``python3 -m kelvara.replay RECORD.csv -o OUT``: a 3-D replay of a record.
"""

from ._kelvara import (  # noqa: F401
    LEFT_MOVE_START,
    PASS_FILE_MAX_LINES,
    TRAJECTORY_COLUMNS,
    Error,
    NoPath,
    NoSolution,
    Simulation,
    builtin_obstacles,
    check,
    collide,
    fk,
    load_obstacles,
    plan,
    random,
    set_verbose,
)
from ._kelvara import CYLINDER_COLUMNS, LINK_NAMES, collision_cylinders, link_poses, urdf  # noqa: F401
from ._kelvara import ik as _ik
from ._kelvara import ik_batch as _ik_batch

__all__ = [
    "Error", "NoPath", "NoSolution", "Simulation", "TRAJECTORY_COLUMNS", "PASS_FILE_MAX_LINES",
    "LEFT_MOVE_START", "builtin_obstacles", "check", "collide", "fk", "ik", "load_obstacles", "plan", "random", "set_verbose",
]
__all__ += ["CYLINDER_COLUMNS", "LINK_NAMES", "collision_cylinders", "link_poses", "urdf"]


def ik(arm, x, y=None, z=None, roll=0.0, pitch=0.0, yaw=0.0):
    """The arm's goal conversion of one goal (x, y, z in mm; roll, pitch, yaw in
    degrees) into joint angles (radians, shape (6,)), or of an array of goals of
    shape (N, 3) or (N, 6) into (N, 6) with rows of NaN where it fails."""
    if y is None and z is None:
        return _ik_batch(arm, x)
    if y is None or z is None:
        raise TypeError("ik() takes x, y and z of one goal, or one array of goals")
    return _ik(arm, x, y, z, roll, pitch, yaw)
