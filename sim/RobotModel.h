#pragma once

// Capsule of one arm link or finger, the same for both arms (index as m_LinkL).
struct LinkShape {
  double radius;  // m
  double length;  // m, without the caps
  double mass;    // kg
};

inline constexpr LinkShape kLinkShape[8] = {
    {0.11, 0.4, 1.0},     {0.029, 0.41, 0.5},  {0.029, 0.175, 0.5},
    {0.029, 0.135, 0.5},  {0.029, 0.04, 0.4},  {0.029, 0.06, 0.3},
    {0.0079, 0.08, 0.01}, {0.0079, 0.08, 0.01},
};

// Arm base origins in the world; the right arm is the left one shifted in -y.
inline constexpr double kArmBaseL[3] = {0.102, 0.0741, 0.8};
inline constexpr double kArmBaseR[3] = {0.102, -0.0741, 0.8};

// out = in * Ry(angle) and out = in * Rz(angle) on 3x3 row-major matrices:
// a turn about the matrix's own axis. in and out may not overlap.
void RotY(double angle, const double in[9], double out[9]);
void RotZ(double angle, const double in[9], double out[9]);

// Where the capsules of one arm stand when its joints 1..6 read `hinge` (rad,
// hinge convention) and its fingers are closed (as the servo holds them), as
// the engine's joints place them: centre (m, world frame) and rotation (3x3
// row-major, capsule along its z) of each link and finger, indexed as m_LinkL.
void ArmLinkPosesAt(bool leftArm, const double hinge[6], double centre[8][3], double rotation[8][9]);
