#pragma once

#include "AtomicFile.h"
#include "DepthCamera.h"
#include "DepthFile.h"

#include <string>
#include <vector>

// The head camera's point (mm): CAMERA_X/Y/Z of the parameter file at `path`, as Start reads it.
// When the file cannot be read, the centre of the head's camera box, with `why` saying so. False,
// with why naming the file and the line, when the file holds a value that is not a finite number
// or a camera farther than kCameraMostOffMm on an axis.
bool HeadCameraPosition(const std::string& path, cv::Vec3d& position, std::string& why);

// Captures the world as the engine holds it now: the robot at its joint readings, and once the
// run is ready the obstacles in the world (the cubes and the scene's boxes). Caller: the thread
// that steps the world, or one while no world step runs.
bool CaptureEngineDepth(const DepthCamera& camera, DepthFrame& frame, std::string& error);

// The boxes (m) a run puts into the world for a scene (SceneBoxesFromPoints), or without one the
// built-in cubes.
class CObstaclePoints;
std::vector<SceneBox> WorldBoxes(const CObstaclePoints* scene);

// Captures the robot in the posture `left`, `right` (arm convention, rad) among `scene` boxes (m).
bool CapturePostureDepth(const DepthCamera& camera, const double left[6], const double right[6],
                         const std::vector<SceneBox>& scene, DepthFrame& frame, std::string& error);

// The points of a frame (mm, robot frame, row by row), leaving out with `dropRobot` the robot
// itself in the frame's posture and with `dropFloor` the floor (points below 1 mm), which no
// planner needs to avoid.
std::vector<cv::Vec3d> FramePoints(const DepthFrame& frame, bool dropRobot, bool dropFloor);

// Writes points as an obstacle file ("X Y Z" per line, mm, to 0.1 mm), whole or not at all.
bool WritePointsFile(const std::string& path, const std::vector<cv::Vec3d>& points,
                     const std::vector<std::string>& inputs = {}, WriteFailure* failure = nullptr);
