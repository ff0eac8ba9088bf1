#include "LeftMovePlan.h"

#include "InverseKinematics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z,
                                const CObstaclePoints* obstacles, std::function<bool()> poll) {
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
  for (std::size_t i = planner.m_n_result.size(); i-- > 0;) {
    std::array<double, 6> node;
    std::copy(planner.m_n_result[i].pos.m_theta, planner.m_n_result[i].pos.m_theta + 6, node.begin());
    path.push_back(node);
  }
  return path;
}

std::vector<std::array<double, 6>> LeftMoveWaypoints(const CSingleConfRRT& planner) {
  std::vector<std::array<double, 6>> waypoints;
  if (planner.m_n_result.empty()) return waypoints;
  const double pi = std::acos(-1.0);
  waypoints.push_back({});
  std::copy(planner.m_start.pos.m_theta, planner.m_start.pos.m_theta + 6, waypoints[0].begin());
  for (const std::array<double, 6>& node : LeftMovePath(planner)) waypoints.push_back(node);
  for (std::array<double, 6>& q : waypoints)
    for (double& a : q) a = a * pi / 180.0;
  return waypoints;
}
