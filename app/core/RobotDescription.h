#pragma once

#include "RobotUrdf.h"

#include <cstddef>
#include <string>

// The robot's URDF document as the program states it: the robot description's document with the
// joints' limits (the hinges' stops, the left arm's planner limits where they are narrower), the
// servo's effort and speed, and the engine's mass axes and finger hinges.

// Reads path as every Start reads RobotParam.txt (a key the file lacks stays 0). A document
// cannot hold a value that is not finite ("nan", "inf", "1e400"), which Start would take, nor one
// that is not a number ("abc", which Start takes as 0; "1,5", which it takes as 1): they are
// refused, with why naming the file, the line and the key ("RobotParam.txt:5: CAMERA_Z is not a
// finite number"). kCannotOpen, with the system's reason in why, when the file cannot be opened
// or is not a regular file. `cameraLines`, when given, receives the lines of CAMERA_X, _Y and _Z
// (0 for a key the file lacks).
enum class RobotParamRead { kRead, kCannotOpen, kNotFinite };
RobotParamRead ReadRobotParamPositions(const std::string& path, RobotParamPositions& positions, std::string& why,
                                       std::size_t* cameraLines = nullptr);

// The terms the document states beyond the robot's shapes.
UrdfTerms ProgramUrdfTerms();

// The URDF document: the torso, the head (tilt shaft, camera, lenses, the camera's optical frame)
// and the arms at the given positions; lengths in metres.
std::string RobotUrdf(const RobotParamPositions& positions);
