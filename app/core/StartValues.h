#pragma once

// Writes what every Start gives both arms (entries 0..5): the initial posture
// (hinge convention) and the first targets (arm convention), in radians.
void WriteStartAngles();

// The right arm's target after Start, degrees (arm convention): where a
// planned left path's pass file holds the right arm.
inline constexpr double kRightStartTargetDegrees[6] = {180, -124, -34, 0, 0, 0};
