#pragma once

#include "RobotUrdf.h"

#include <string>

// The robot's URDF document as the program states it: the robot description's document with the
// joints' limits (the hinges' stops, the left arm's planner limits where they are narrower), the
// servo's effort and speed, and the engine's mass axes and finger hinges.

// Reads path as every Start reads RobotParam.txt (a key the file lacks stays 0). A document
// cannot hold a value that is not finite ("nan", "inf", "1e400"), which Start would take: it is
// refused, with why naming the file, the line and the key ("RobotParam.txt:5: CAMERA_Z is not a
// finite number"). kCannotOpen, with the system's reason in why, when the file cannot be opened
// or is not a regular file.
enum class RobotParamRead { kRead, kCannotOpen, kNotFinite };
RobotParamRead ReadRobotParamPositions(const std::string& path, RobotParamPositions& positions, std::string& why);

// The terms the document states beyond the robot's shapes.
UrdfTerms ProgramUrdfTerms();

// The URDF document: the torso, the head (tilt shaft, camera, lenses, the camera's optical frame)
// and the arms at the given positions; lengths in metres.
std::string RobotUrdf(const RobotParamPositions& positions);
