#pragma once

#include "MatrixHelpers.h"

#include <opencv2/core.hpp>

#include <numbers>

// The arms' kinematic chain: one table for the forward kinematics, the link poses and the robot
// description that other tools read. Both arms have the same chain, each from its own base point.
//
// Link k's transform from link k-1 is the modified Denavit–Hartenberg Rx(alpha)·Tx(a)·Rz(theta)·Tz(d)
// (mm, rad): shoulder offset 100, upper arm 400, forearm 326, hand 110 mm. The joint angle, times
// the sign, is added to theta for the bends (joints 1, 2, 3, 5) and to alpha for the rolls about the
// forearm's and the hand's own axis (joints 4, 6).
struct ChainLink {
  double a, alpha, d, theta;
  bool roll;    // the joint turns alpha (about x) rather than theta (about z)
  double sign;  // +1 or -1
};
inline constexpr ChainLink kArmChain[6] = {
    {0, 0, 0, 0, false, +1},
    {0, -std::numbers::pi / 2, 100, 0, false, -1},
    {400, 0, 0, std::numbers::pi / 2, false, -1},
    {326, 0, 0, 0, true, +1},
    {0, 0, 0, 0, false, +1},
    {110, 0, 0, 0, true, +1},
};

// The fixed part plus the turn sign·q. A fixed part of 0 is not added, so that the turn keeps the
// sign of a zero angle, and a turn against the sign is subtracted.
inline double ChainAngle(double fixed, double sign, double q) {
  if (fixed == 0) return sign > 0 ? q : -q;
  return sign > 0 ? fixed + q : fixed - q;
}

// M <- link k's transform (k from 0) at joint angle q (rad). k is a constant, so that the fixed
// parts and their sines and cosines fold away.
template <int k, typename T>
inline void ChainLinkTransform(double q, cv::Matx<T, 4, 4>& M) {
  constexpr ChainLink link = kArmChain[k];
  if constexpr (link.roll)
    LinkTransform(link.a, ChainAngle(link.alpha, link.sign, q), link.d, link.theta, M);
  else
    LinkTransform(link.a, link.alpha, link.d, ChainAngle(link.theta, link.sign, q), M);
}

// The chain as robot description formats state it (joint origin, then a turn about an axis): joint k
// sits at `origin` in the frame of link k-1 (link 0 is the arm base) and turns link k, whose frame
// is the joint's, about `axis` (unit, its own frame). A roll's translation after its turn moves
// into the next joint's origin; after joint 6 it is the hand frame's offset in link 6.
struct ChainJointFrame {
  cv::Matx44d origin;
  cv::Vec3d axis;
};
void ArmChainJoints(ChainJointFrame joints[6], cv::Matx44d& hand);

// The frames of the arm base, links 1..6 and the hand (the point and orientation that the arm
// information box shows) at joint angles q (rad), in the robot frame (mm).
inline constexpr int kArmFrames = 8;
void ArmLinkPoses(bool leftArm, const double q[6], cv::Matx44d poses[kArmFrames]);
