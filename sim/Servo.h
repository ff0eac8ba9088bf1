#pragma once

// An angle folded into [-pi, pi] by whole turns: +pi and -pi stay as they are.
// Ordinary angles are folded turn by turn; huge ones first by remainder, so
// every input ends; infinities give NaN, NaN stays NaN.
double WrapAngle(double a);

// What the servo asks of every hinge's motor: its force limit (N m) and the fastest it turns a
// joint (rad/s, on the way to the initial posture).
inline constexpr double kServoMaxForce = 5000;
inline constexpr double kServoInitSpeed = 3.0;
// A joint counts as at its target within this much either side (rad, one degree), and rests there.
inline constexpr double kServoDeadBand = 3.141592653589793 / 180;
