#pragma once

#include "MatrixHelpers.h"
#include "RobotGeometry.h"

#include <opencv2/core.hpp>

// The arms' kinematic chain (the robot description's table) as the forward kinematics computes it.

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
