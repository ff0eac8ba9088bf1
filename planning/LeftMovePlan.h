#pragma once

#include "ObstaclePoints.h"
#include "SingleConfRRT.h"

#include <array>
#include <string>
#include <functional>
#include <vector>

// The left arm's planning request of the Move button: the hand goal (mm,
// robot frame, roll, pitch and yaw 0) through LeftGoalToJoints, then Plan from
// the fixed home configuration. The caller constructs the planner (and may
// reseed the random source) and reads m_n_result on success. With
// `obstacles` the plan avoids those points instead of the built-in set; the
// set must outlive the planner's use of it (ObstacleFile.h loads one).

// Home configuration the left arm's paths start from, degrees.
inline constexpr double kLeftMoveStart[6] = {0, -85, 245, 0, -5.9, -89};
inline constexpr double kLeftMoveGoalBias = 0.6;

enum class LeftMovePlanResult {
  kPlanned,      // m_n_result holds the path
  kNoSolution,   // the goal conversion failed; Plan was not called
  kNoPath,       // Plan returned false: the search gave up
  kInterrupted,  // `poll` answered false: the search was stopped
};

// `poll`, when given, becomes the planner's m_poll: asked every few hundred
// samples, false stops the search.
LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z,
                                const CObstaclePoints* obstacles = nullptr,
                                std::function<bool()> poll = {});

// The path in the order the arm is commanded, degrees: each path element from
// the one next to the start down to element 0. Empty when the planner holds no path.
std::vector<std::array<double, 6>> LeftMovePath(const CSingleConfRRT& planner);

// The planned motion as the arm is commanded, in radians: the start
// configuration, then each path element from the one next to the start down
// to element 0. Empty when the planner holds no path.
std::vector<std::array<double, 6>> LeftMoveWaypoints(const CSingleConfRRT& planner);

// Why the left Move's planning request for the goal (mm) found no path or no solution, in one
// line: the goal conversion failed; the goal configuration is outside the planner's limits
// (which joint, its angle, the limits); it collides with an obstacle point of the set the
// planner used (the built-in one, or `obstacles`); or the search gave up.
std::string LeftMoveFailureText(int x, int y, int z, const CObstaclePoints* obstacles = nullptr);
