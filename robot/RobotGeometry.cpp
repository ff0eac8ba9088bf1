/*
 * Computes where an arm's frames and body capsules stand for six joint angles. ArmChainJoints
 * turns the link table into fixed joint frames, which ArmLinkPoses chains from the arm's base
 * point to the hand. ArmBodyCapsules then carries each body's end points from its own frame into
 * the robot frame. Both arms share one chain and differ here only in their base point.
 */
#include "RobotGeometry.h"

#include <cmath>

namespace {

cv::Matx44d Translation(double x, double y, double z) {
  return cv::Matx44d(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1);
}

cv::Matx44d TurnX(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return cv::Matx44d(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1);
}

cv::Matx44d TurnZ(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return cv::Matx44d(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// A turn by angle about the unit axis u.
cv::Matx44d Turn(const cv::Vec3d& u, double angle) {
  // Rodrigues' formula, which holds only for an axis of length 1; the chain's axes are a signed x
  // or z.
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return cv::Matx44d(t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1], 0,
                     t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0], 0,
                     t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c, 0,
                     0, 0, 0, 1);
}

cv::Vec3d Apply(const cv::Matx44d& T, const double p[3]) {
  return cv::Vec3d(T(0, 0) * p[0] + T(0, 1) * p[1] + T(0, 2) * p[2] + T(0, 3),
                   T(1, 0) * p[0] + T(1, 1) * p[1] + T(1, 2) * p[2] + T(1, 3),
                   T(2, 0) * p[0] + T(2, 1) * p[1] + T(2, 2) * p[2] + T(2, 3));
}

}  // namespace

void ArmChainJoints(ChainJointFrame joints[6], cv::Matx44d& hand) {
  cv::Matx44d carried = cv::Matx44d::eye();
  for (int k = 0; k < 6; ++k) {
    const ChainLink& link = kArmChain[k];
    // The link transform at angle 0 split at the turn: Rx(alpha) | Tx(a)·Rz(theta)·Tz(d) for a
    // roll, and all of it before the turn for a bend, since a turn about z passes Tz(d) unchanged.
    const cv::Matx44d rx = TurnX(link.alpha);
    const cv::Matx44d tz = Translation(link.a, 0, 0) * TurnZ(link.theta) * Translation(0, 0, link.d);
    if (link.roll) {
      joints[k].origin = carried * rx;
      joints[k].axis = cv::Vec3d(link.sign, 0, 0);
      // A roll turns before the rest of its link, so that rest is carried into the next joint's
      // origin, or into the hand after the last joint. A bend has it all in its origin and carries
      // nothing.
      carried = tz;
    } else {
      joints[k].origin = carried * rx * tz;
      joints[k].axis = cv::Vec3d(0, 0, link.sign);
      carried = cv::Matx44d::eye();
    }
  }
  hand = carried;
}

void ArmLinkPoses(bool leftArm, const double q[6], cv::Matx44d poses[kArmFrames]) {
  // The chain's joint frames never change: made once, not on every pose.
  struct Chain {
    ChainJointFrame joints[6];
    cv::Matx44d hand;
  };
  static const Chain chain = [] {
    Chain c;
    ArmChainJoints(c.joints, c.hand);
    return c;
  }();
  const ChainJointFrame* joints = chain.joints;
  const cv::Matx44d& hand = chain.hand;
  const ArmBasePoint& base = leftArm ? kLeftArmBase : kRightArmBase;
  poses[0] = Translation(base.x, base.y, base.z);
  // Each pose includes its own joint's turn, so changing q[k] moves poses k + 1 and up: q[5] moves
  // only poses 6 and 7.
  for (int k = 0; k < 6; ++k) poses[k + 1] = poses[k] * joints[k].origin * Turn(joints[k].axis, q[k]);
  poses[7] = poses[6] * hand;
}

void ArmBodyCapsules(const cv::Matx44d poses[kArmFrames], Capsule bodies[kArmBodies]) {
  for (int k = 0; k < kArmBodies; ++k) {
    const ArmBody& body = kArmBody[k];
    bodies[k].a = Apply(poses[body.frame], body.from);
    bodies[k].b = Apply(poses[body.frame], body.to);
    bodies[k].radius = body.radius;
  }
}

void ArmBodyCapsules(bool leftArm, const double q[6], Capsule bodies[kArmBodies]) {
  cv::Matx44d poses[kArmFrames];
  ArmLinkPoses(leftArm, q, poses);
  ArmBodyCapsules(poses, bodies);
}

std::string ArmBodyName(bool leftArm, int body) {
  // Bodies 0 to 5 are links 1 to 6, and the fingers follow: body 6 gives "finger 1" and body 7
  // "finger 2".
  return std::string(leftArm ? "left " : "right ") +
         (body < 6 ? "link " + std::to_string(body + 1) : "finger " + std::to_string(body - 5));
}
