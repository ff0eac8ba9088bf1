/*
 * Turns a hand goal into a left arm plan, reads the finished path back out of the planner, and
 * words the reason when there is none. The planner carries the state between the calls:
 * PlanLeftMove fills it, and LeftMovePath and LeftMoveWaypoints only read it afterwards.
 * LeftMoveFailureText does not look at the planner but repeats the checks from the goal, so it
 * needs the same goal and obstacles as the failed request. Inverse kinematics and the collision
 * check work in radians, the planner in degrees.
 */
#include "LeftMovePlan.h"

#include "ArmValidity.h"
#include "InverseKinematics.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <utility>

LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z,
                                const CObstaclePoints* obstacles, std::function<bool()> poll) {
  // Both are overwritten on each call, even with null or an empty function, so a reused planner
  // keeps nothing from an earlier request.
  planner.m_scene = obstacles;
  planner.m_poll = std::move(poll);
  float goal[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f, 0.0f, 0.0f};
  float q[6] = {};
  if (!LeftGoalToJoints(q, goal)) return LeftMovePlanResult::kNoSolution;
  const double pi = std::acos(-1.0);
  double start[6];
  double goalDegrees[6];
  for (int j = 0; j < 6; ++j) {
    start[j] = kLeftMoveStart[j];
    goalDegrees[j] = static_cast<double>(q[j]) * 180.0 / pi;
  }
  if (planner.Plan(start, goalDegrees, kLeftMoveGoalBias)) return LeftMovePlanResult::kPlanned;
  return planner.m_interrupted ? LeftMovePlanResult::kInterrupted : LeftMovePlanResult::kNoPath;
}

std::vector<std::array<double, 6>> LeftMovePath(const CSingleConfRRT& planner) {
  std::vector<std::array<double, 6>> path;
  path.reserve(planner.m_n_result.size());
  // The index is unsigned, so it is tested before it is decremented: size 3 visits 2, 1, 0, and
  // size 0 visits nothing.
  for (std::size_t i = planner.m_n_result.size(); i-- > 0;) {
    std::array<double, 6> node;
    std::copy(planner.m_n_result[i].pos.m_theta, planner.m_n_result[i].pos.m_theta + 6, node.begin());
    path.push_back(node);
  }
  return path;
}

std::vector<std::array<double, 6>> LeftMoveWaypoints(const CSingleConfRRT& planner) {
  std::vector<std::array<double, 6>> waypoints;
  // Without this return, a missing path would come out as a motion of one waypoint, the start.
  if (planner.m_n_result.empty()) return waypoints;
  const double pi = std::acos(-1.0);
  waypoints.push_back({});
  std::copy(planner.m_start.pos.m_theta, planner.m_start.pos.m_theta + 6, waypoints[0].begin());
  for (const std::array<double, 6>& node : LeftMovePath(planner)) waypoints.push_back(node);
  for (std::array<double, 6>& q : waypoints)
    for (double& a : q) a = a * pi / 180.0;
  return waypoints;
}

std::string LeftMoveFailureText(int x, int y, int z, const CObstaclePoints* obstacles) {
  const CClassicNumberScope classic;  // the C locale's numbers, whatever a caller set
  float goal[6] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.0f, 0.0f, 0.0f};
  float q[6] = {};
  if (!LeftGoalToJoints(q, goal)) return "the goal has no inverse kinematics solution for the left arm";
  const double pi = std::acos(-1.0);
  double wrapped[6];
  char text[256];
  for (int j = 0; j < 6; ++j) {
    const double degrees = static_cast<double>(q[j]) * 180.0 / pi;
    wrapped[j] = degrees;
    // The wrapped angle goes on to the collision check, while the message reports the angle as
    // converted.
    if (!CSingleConfRRT::WrapIntoLimits(wrapped[j], CSingleConfRRT::kThetaMin[j], CSingleConfRRT::kThetaMax[j])) {
      std::snprintf(text, sizeof text,
                    "the goal configuration is outside the left arm's limits: joint %d at %.7g\u00b0 is outside %g..%g",
                    j + 1, degrees, CSingleConfRRT::kThetaMin[j], CSingleConfRRT::kThetaMax[j]);
      return text;
    }
  }
  double radians[6];
  for (int j = 0; j < 6; ++j) radians[j] = wrapped[j] * pi / 180.0;
  ArmSurroundings around;
  around.obstacles = obstacles;
  ValidityProblem problem;
  if (!ArmConfigurationValid(true, radians, nullptr, around, &problem)) {
    std::snprintf(text, sizeof text, "the goal configuration collides with obstacle point %.9g %.9g %.9g (segment %d)",
                  problem.point[0], problem.point[1], problem.point[2], problem.segment);
    return text;
  }
  // Reached only when the goal itself passed every check above.
  std::snprintf(text, sizeof text, "no path within %d extensions of the tree", CSingleConfRRT::kGiveUpCalls);
  return text;
}
