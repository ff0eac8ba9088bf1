#pragma once

#include "KelvaraSim.h"

#include <vector>

// The built-in obstacle cloud that Start gives the simulation: 318 cubes of
// 0.05 m and 1 kg, a row in front of the robot (18), six columns at its chest
// (240) and a bar at its neck (60), in that order; metres, world frame.
void BuildObstacleCloud(std::vector<SimObject>& obstacles);

// True when the goal (mm, robot frame) lies strictly within 40 mm on every
// axis of an obstacle cube's centre.
bool GoalOnObstacle(const std::vector<SimObject>& obstacles, int x, int y, int z);
