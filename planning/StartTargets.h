#pragma once

// The targets every Start gives the arms, degrees (arm convention, joints 1..6): the ready
// posture each arm holds once the robot has started.
inline constexpr double kLeftStartTargetDegrees[6] = {0, -67, 229, 0, -5.74, -89.96};
inline constexpr double kRightStartTargetDegrees[6] = {180, -124, -34, 0, 0, 0};
