#pragma once

// An angle folded into [-pi, pi] by whole turns: +pi and -pi stay as they are.
// Ordinary angles are folded turn by turn; huge ones first by remainder, so
// every input ends; infinities give NaN, NaN stays NaN.
double WrapAngle(double a);
