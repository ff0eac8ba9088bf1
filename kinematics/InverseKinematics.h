#pragma once

// Closed-form inverse kinematics of one arm. goal: x, y, z (mm, arm base frame), roll, pitch,
// yaw (rad). rightArm selects the shoulder solution and the form of joint 2, elbow (1 or other)
// the elbow solution. q is always written; true when all six angles are finite.
bool InverseKinematics(bool rightArm, const float goal[6], int elbow, float q[6]);

// Goal conversions of the Move buttons: goal in the robot frame, mm and degrees, rewritten in
// place into the arm base frame and radians; then the arm's branch, wrist fold and clamp.
bool LeftGoalToJoints(float q[6], float goal[6]);
bool RightGoalToJoints(float q[6], float goal[6]);
