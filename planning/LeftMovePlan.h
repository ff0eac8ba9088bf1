#pragma once

#include "SingleConfRRT.h"

// The left arm's planning request of the Move button: the hand goal (mm,
// robot frame, roll, pitch and yaw 0) through LeftGoalToJoints, then Plan from
// the fixed home configuration. The caller constructs the planner (and may
// reseed the random source) and reads m_n_result on success.

// Home configuration the left arm's paths start from, degrees.
inline constexpr double kLeftMoveStart[6] = {0, -85, 245, 0, -5.9, -89};
inline constexpr double kLeftMoveGoalBias = 0.6;

enum class LeftMovePlanResult {
  kPlanned,     // m_n_result holds the path
  kNoSolution,  // the goal conversion failed; Plan was not called
  kNoPath,      // Plan returned false
};

LeftMovePlanResult PlanLeftMove(CSingleConfRRT& planner, int x, int y, int z);
