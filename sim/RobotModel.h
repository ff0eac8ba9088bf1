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

// The torso box: height, depth (m) and mass (kg). Its shape is twice as wide as deep; its mass is
// spread as over a box as wide as deep.
inline constexpr double kTorsoHeight = 0.72;
inline constexpr double kTorsoDepth = 0.45;
inline constexpr double kTorsoMass = 60;

// The head's parts, pinned to the world where they stand (m): camera box, tilt-shaft box and the
// two lens spheres, 1 kg each.
struct HeadPart {
  bool box;
  double lx, ly, lz;  // box sides
  double r;           // sphere radius
  double x, y, z;     // centre in the world
};
inline constexpr HeadPart kHeadPart[4] = {
    {true, 0.1, 0.2, 0.1, 0, 0.1, 0, 1.5},
    {true, 0.09, 0.05, 0.16, 0, 0.1, 0, 1.39},
    {false, 0, 0, 0, 0.03, 0.16, 0.07, 1.5},
    {false, 0, 0, 0, 0.03, 0.16, -0.07, 1.5},
};
inline constexpr double kHeadPartMass = 1.0;

// Arm base origins in the world; the right arm is the left one shifted in -y.
inline constexpr double kArmBaseL[3] = {0.102, 0.0741, 0.8};
inline constexpr double kArmBaseR[3] = {0.102, -0.0741, 0.8};

// out = in * Ry(angle) and out = in * Rz(angle) on 3x3 row-major matrices:
// a turn about the matrix's own axis. in and out may not overlap.
void RotY(double angle, const double in[9], double out[9]);
void RotZ(double angle, const double in[9], double out[9]);

// One arm as MakeRobot builds it, every hinge at 0, in the arm base's frame (m): per body (links
// 0..5, fingers 6 and 7) its rotation (row-major), its centre and its hinge's anchor, and that
// hinge's axis.
struct ArmConstruction {
  double R[8][9];
  double centre[8][3];
  double anchor[8][3];
  double axis[8][3];
};
ArmConstruction ArmConstructionPose();

// Where the capsules of one arm stand when its joints 1..6 read `hinge` (rad,
// hinge convention) and its fingers are closed (as the servo holds them), as
// the engine's joints place them: centre (m, world frame) and rotation (3x3
// row-major, capsule along its z) of each link and finger, indexed as m_LinkL.
void ArmLinkPosesAt(bool leftArm, const double hinge[6], double centre[8][3], double rotation[8][9]);
