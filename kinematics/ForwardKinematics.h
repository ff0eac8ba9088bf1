#pragma once

#include "RobotGeometry.h"

// Hand pose (x, y, z mm in the arm base frame; roll, pitch, yaw rad) of joint angles q (rad).
void ForwardKinematics(const float q[6], float pose[6]);

// The hand pose in the robot frame as the arm information boxes show it: ForwardKinematics,
// then the arm's base point added to x, y, z, each sum stored in single precision.
void HandPoseInRobotFrame(bool leftArm, const float q[6], float pose[6]);
