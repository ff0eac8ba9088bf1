#pragma once

#include "RobotGeometry.h"

#include <opencv2/core.hpp>

#include <string>

// The robot as other tools read it: a URDF document of the arms' kinematic chain with the robot's
// bodies riding on its links as the description places them, their masses and inertias.

// The positions RobotParam.txt gives (mm, robot frame).
struct RobotParamPositions {
  double camera[3];
  double tiltShaft[3];
  double leftArm[3];
  double rightArm[3];
};

// The positions the robot description stands the robot at (those of the shipped RobotParam.txt):
// the arms' base points, the camera and the tilt shaft.
RobotParamPositions BuiltInPositions();

// What the document states that the description does not hold, from those who know it.
struct UrdfArmJoints {
  double lower[6], upper[6];       // rad, joints 1..6
  const char* note[6] = {};        // a comment before the joint, or none
};
struct UrdfTerms {
  UrdfArmJoints left, right;
  double effort = 0;    // N m, every revolute joint's <limit>
  double velocity = 0;  // rad/s
  // Per arm body (kArmBody's index): the axis, unit in the body's chain frame, along which the
  // engine lays its mass (an arm capsule's mass lies along its body's x, not along the capsule).
  cv::Vec3d massAxis[kArmBodies];
  // The axis, unit in link 6's frame, about which each finger turns by its joint's angle.
  cv::Vec3d fingerAxis[2];
};

// The URDF document: the torso, the head (tilt shaft, camera, lenses, the camera's optical frame)
// and the arms at the given positions; lengths in metres. Each body's <visual>, <collision> and
// <inertial> are its capsule (a cylinder with a sphere at either end), box or sphere where the
// description puts it on its link.
std::string RobotUrdfDocument(const RobotParamPositions& positions, const UrdfTerms& terms);
