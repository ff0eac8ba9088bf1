#pragma once

#include "RobotGeometry.h"

// The robot as the engine builds it, in metres, from the robot description.

// Capsule of one arm link or finger, the same for both arms (index as m_LinkL).
struct LinkShape {
  double radius;  // m
  double length;  // m, without the caps
  double mass;    // kg
};
const LinkShape& ArmLinkShape(int k);

// The torso box: height, depth (m) and mass (kg). Its shape is twice as wide as deep; its mass is
// spread as over a box as wide as deep.
inline constexpr double kTorsoHeight = kTorsoHeightMm / 1000;
inline constexpr double kTorsoDepth = kTorsoDepthMm / 1000;

// Where an arm's chain is built from: the anchor of its joint 1, at the foot of its shoulder
// column (m, world).
void ArmEngineBase(bool leftArm, double base[3]);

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
