#pragma once

#include <string>

// The robot as other tools read it: a URDF document of the arms' kinematic chain (the one the
// forward kinematics computes) with the engine's bodies attached to its links for the look, their
// masses and inertias, and the planner's cylinders.

// The positions RobotParam.txt gives (mm, robot frame).
struct RobotParamPositions {
  double camera[3];
  double tiltShaft[3];
  double leftArm[3];
  double rightArm[3];
};

// Reads path as every Start reads RobotParam.txt (a key the file lacks stays 0). A document
// cannot hold a value that is not finite ("nan", "inf", "1e400"), which Start would take: it is
// refused, with why naming the file, the line and the key ("RobotParam.txt:5: CAMERA_Z is not a
// finite number"). kCannotOpen, with the system's reason in why, when the file cannot be opened
// or is not a regular file.
enum class RobotParamRead { kRead, kCannotOpen, kNotFinite };
RobotParamRead ReadRobotParamPositions(const std::string& path, RobotParamPositions& positions, std::string& why);

// The positions the program's own models are built with (those of the shipped RobotParam.txt): the
// arms' base points of the kinematics, the head as the engine stands it.
RobotParamPositions BuiltInPositions();

// The URDF document: the torso, the head (tilt shaft, camera, lenses, the camera's optical frame)
// and the arms at the given positions; lengths in metres.
std::string RobotUrdf(const RobotParamPositions& positions);

