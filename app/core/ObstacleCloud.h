#pragma once

#include "KelvaraSim.h"
#include "ObstaclePoints.h"

#include <vector>

// The built-in obstacle cloud that Start gives the simulation: 318 cubes of
// 0.05 m and 1 kg, a row in front of the robot (18), six columns at its chest
// (240) and a bar at its neck (60), in that order; metres, world frame.
void BuildObstacleCloud(std::vector<SimObject>& obstacles);

// True when the goal (mm, robot frame) lies strictly within 40 mm on every
// axis of an obstacle cube's centre.
bool GoalOnObstacle(const std::vector<SimObject>& obstacles, int x, int y, int z);

struct DepthFrame;

// Start's grid of counts over the space before the robot: 13 x 17 x 19 cells of 50 mm, cell
// (a, b, c) centred on x = 400 + 50a, y = 50b - 400, z = 800 + 50c (mm).
inline constexpr int kGridA = 13, kGridB = 17, kGridC = 19;
inline constexpr double kGridCellMm = 50;
struct ObstacleGrid {
  int count[kGridA][kGridB][kGridC] = {};
};
// Counts every point that a depth image sees in its cell, leaving out the points on the robot
// itself in the posture of the capture.
void CountDepthGrid(const DepthFrame& frame, ObstacleGrid& grid);
// A cube of the cloud's kind centred on every cell counted more than 10 times, a outermost and
// c innermost.
void AppendGridCubes(const ObstacleGrid& grid, std::vector<SimObject>& obstacles);

// Appends points (mm) whose widened boxes (kObstaclePointReachMm) hold all of the cube: a lattice
// at most 4.9 mm apart on each axis, the outer points half a step in from the faces.
void AppendCubePoints(const SimObject& cube, CObstaclePoints& points);
