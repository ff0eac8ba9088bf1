#include "LeftMovePlan.h"

#include "InverseKinematics.h"

#include <cmath>

LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z) {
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
