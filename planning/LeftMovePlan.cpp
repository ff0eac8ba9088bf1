#include "LeftMovePlan.h"

#include "InverseKinematics.h"

#include <cmath>
#include <cstddef>

LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z,
                                const CObstaclePoints* obstacles) {
  planner.m_scene = obstacles;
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
  return planner.Plan(start, goalDegrees, kLeftMoveGoalBias) ? LeftMovePlanResult::kPlanned
                                                             : LeftMovePlanResult::kNoPath;
}

std::vector<std::array<double, 6>> LeftMoveWaypoints(const CSingleConfRRT& planner) {
  std::vector<std::array<double, 6>> waypoints;
  if (planner.m_n_result.empty()) return waypoints;
  const double pi = std::acos(-1.0);
  const auto radians = [pi](const CJointPos& pos) {
    std::array<double, 6> q;
    for (int j = 0; j < 6; ++j) q[j] = pos.m_theta[j] * pi / 180.0;
    return q;
  };
  waypoints.reserve(planner.m_n_result.size() + 1);
  waypoints.push_back(radians(planner.m_start.pos));
  for (std::size_t i = planner.m_n_result.size(); i-- > 0;) waypoints.push_back(radians(planner.m_n_result[i].pos));
  return waypoints;
}
