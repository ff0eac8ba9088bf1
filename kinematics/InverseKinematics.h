#pragma once

#include <opencv2/core.hpp>

#include <string>

// The shoulder sits this far off joint 1's axis (mm): a wrist centre nearer the axis is out of
// reach.
inline constexpr double kShoulderOffsetMm = 100.0;

// What a goal conversion gave up to give its answer: the shoulder's angle, clamped where the
// wrist centre is nearer joint 1's axis than the shoulder reaches, and the wrist bend, clamped
// into its working range.
struct GoalConversionClamps {
  double wristCentreAxisMm = 0.0;  // the wrist centre's distance from joint 1's axis
  double shoulderToWristMm = 0.0;  // from the shoulder (joint 2) to the wrist centre
  bool shoulderClamped = false;
  double wristBendRad = 0.0;  // the bend (joint 5) the goal asks for, after the wrist fold
  bool wristClamped = false;
};
inline constexpr double kWristBendMostRad = -0.05;
inline constexpr double kWristBendLeastRad = -2.0;

// Closed-form inverse kinematics of one arm. goal: x, y, z (mm, arm base frame), roll, pitch,
// yaw (rad). rightArm selects the shoulder solution and the form of joint 2, elbow (1 or other)
// the elbow solution. q is always written; true when all six angles are finite. `clamps`, when
// given, tells what it clamped.
bool InverseKinematics(bool rightArm, const float goal[6], int elbow, float q[6],
                       GoalConversionClamps* clamps = nullptr);

// Goal conversions of the Move buttons: goal in the robot frame, mm and degrees, rewritten in
// place into the arm base frame and radians; then the arm's branch, wrist fold and clamp.
bool LeftGoalToJoints(float q[6], float goal[6], GoalConversionClamps* clamps = nullptr);
bool RightGoalToJoints(float q[6], float goal[6], GoalConversionClamps* clamps = nullptr);

// A goal conversion checked by forward kinematics: how far the answer's hand point ends from the
// goal's point (robot frame, mm) and, when that is more than kGoalToleranceMm, why.
inline constexpr double kGoalToleranceMm = 0.1;
struct GoalCheck {
  double missMm = 0.0;
  // "the goal lies 12.3 mm outside the arm's reach (too near joint 1's axis)", or the clamp
  // that makes the answer miss; empty when it does not.
  std::string why;
  bool Misses() const { return missMm > kGoalToleranceMm; }
};
// The arm's goal conversion of `goal` (robot frame: mm, and roll, pitch, yaw in degrees) into
// q, the same answer as LeftGoalToJoints or RightGoalToJoints; false when they fail. `check`
// tells whether (and why) the answer misses the goal.
bool CheckedGoalToJoints(bool leftArm, const float goal[6], float q[6], GoalCheck& check);

// The most a hand goal's coordinate (mm) or angle (degrees) may be, ik's and Python's alike:
// beyond it single precision, in which the arms compute, holds a value too coarsely to mean a pose.
inline constexpr double kMostGoalValue = 1e7;
// "" when a hand goal's X Y Z (mm) and ROLL PITCH YAW (degrees) are finite and within
// kMostGoalValue; else which value is not, named ("yaw 1e+09 is outside -10000000..10000000 degrees").
std::string GoalValuesProblem(const double goal[6]);

// The upper arm and the forearm: the wrist centre lies between their difference and their sum
// from the shoulder.
inline constexpr double kUpperArmMm = 400.0, kForearmMm = 326.0;
// How far (mm) a hand point lies outside what the arm can reach: with `approach` (the hand's
// approach direction, a unit vector in the robot frame) for that orientation, without it for
// any; 0 when within. The wrist centre stands 110 mm back along the approach.
double ReachShortfallMm(bool leftArm, const double position[3], const double* approach);

// Every closed-form answer for a hand pose. The inverse kinematics has up to eight: two
// shoulder solutions (joint 1 seeing the wrist centre from one side of its axis or the other),
// two elbow solutions each, and each wrist twice (the forearm roll turned by half a turn with
// the bend mirrored). Branch b's bits: 4 the shoulder, 2 the elbow, 1 the wrist turned over;
// LeftGoalToJoints takes shoulder 0 (elbow 1), RightGoalToJoints shoulder 1 (elbow 0).
inline constexpr int kIkBranches = 8;
struct IkSolution {
  double q[6];  // rad, each in -180..180 degrees
  int branch;   // 0..7
};
// "shoulder 1, elbow 0, wrist 1": branch b in words.
std::string IkBranchText(int branch);

// The hand frame's rotation (its axes in the robot frame, as ArmLinkPoses gives it) in which the
// Moves' goal conversion leaves the hand for ik's goal roll, pitch, yaw (rad). Its wrist fold
// turns the hand half a turn about its own axis, so the hand's roll as fk prints it is ik's roll
// less half a turn, the same pitch and yaw (the two fingers stand symmetric about that axis).
cv::Matx33d IkGoalRotation(double roll, double pitch, double yaw);
// The rotation of a pose as fk, records and the information boxes print it (rad).
cv::Matx33d HandRotation(double roll, double pitch, double yaw);

// The branches whose hand reaches the pose exactly: `position` (mm, robot frame), `rotation`
// the hand frame's. Each closed-form answer is refined in double precision and kept when its
// hand lies within 1e-4 mm and 1e-6 rad of the pose; answers that coincide (at a singular
// pose) are kept once. Returns how many were written to `out`, in branch order.
int HandPoseSolutions(bool leftArm, const double position[3], const cv::Matx33d& rotation,
                      IkSolution out[kIkBranches]);
