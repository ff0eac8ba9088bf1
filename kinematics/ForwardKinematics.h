#pragma once

// Arm base point in the robot frame, mm: the origin of that arm's kinematics frame.
struct ArmBasePoint {
  double x, y, z;
};
inline constexpr ArmBasePoint kLeftArmBase{102.8, 74.1, 1187.0};
inline constexpr ArmBasePoint kRightArmBase{102.8, -74.1, 1187.0};

// Hand pose (x, y, z mm in the arm base frame; roll, pitch, yaw rad) of joint angles q (rad).
void ForwardKinematics(const float q[6], float pose[6]);

// The hand pose in the robot frame as the arm information boxes show it: ForwardKinematics,
// then the arm's base point added to x, y, z, each sum stored in single precision.
void HandPoseInRobotFrame(bool leftArm, const float q[6], float pose[6]);
