#include "ForwardKinematics.h"

#include "ArmChain.h"
#include "MatrixHelpers.h"

#include <cmath>

namespace {

// a·b for finite transforms whose last rows are exactly (0, 0, 0, 1): the same bits as the full
// product. The terms left out are products with those zeros, which add nothing to a sum that
// starts at +0, and the product's last row is again (0, 0, 0, 1).
cv::Matx44d RigidProduct(const cv::Matx44d& a, const cv::Matx44d& b) {
  cv::Matx44d r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      s += a(i, 0) * b(0, j);
      s += a(i, 1) * b(1, j);
      s += a(i, 2) * b(2, j);
      r(i, j) = s;
    }
    double s = 0;
    s += a(i, 0) * b(0, 3);
    s += a(i, 1) * b(1, 3);
    s += a(i, 2) * b(2, 3);
    s += a(i, 3);
    r(i, 3) = s;
  }
  r(3, 0) = 0;
  r(3, 1) = 0;
  r(3, 2) = 0;
  r(3, 3) = 1;
  return r;
}

}  // namespace

void ForwardKinematics(const float q[6], float pose[6]) {
  cv::Matx44d t1, t2, t3, t4, t5, t6;
  ChainLinkTransform<0>(static_cast<double>(q[0]), t1);
  ChainLinkTransform<1>(static_cast<double>(q[1]), t2);
  ChainLinkTransform<2>(static_cast<double>(q[2]), t3);
  ChainLinkTransform<3>(static_cast<double>(q[3]), t4);
  ChainLinkTransform<4>(static_cast<double>(q[4]), t5);
  ChainLinkTransform<5>(static_cast<double>(q[5]), t6);
  const bool finite = std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) &&
                      std::isfinite(q[3]) && std::isfinite(q[4]) && std::isfinite(q[5]);
  const cv::Matx44d hand =
      finite ? RigidProduct(RigidProduct(RigidProduct(RigidProduct(RigidProduct(t1, t2), t3), t4), t5), t6)
             : ChainProduct(t1, t2, t3, t4, t5, t6);

  pose[0] = static_cast<float>(hand(0, 3));
  pose[1] = static_cast<float>(hand(1, 3));
  pose[2] = static_cast<float>(hand(2, 3));
  double roll, pitch, yaw;
  MatrixToRollPitchYaw(hand, roll, pitch, yaw);
  pose[3] = static_cast<float>(roll);
  pose[4] = static_cast<float>(pitch);
  pose[5] = static_cast<float>(yaw);
}

void HandPoseInRobotFrame(bool leftArm, const float q[6], float pose[6]) {
  const ArmBasePoint& base = leftArm ? kLeftArmBase : kRightArmBase;
  ForwardKinematics(q, pose);
  // Single-precision sums, as the arm information boxes have always shown them.
  pose[0] = static_cast<float>(pose[0] + base.x);
  pose[1] = static_cast<float>(pose[1] + base.y);
  pose[2] = static_cast<float>(pose[2] + base.z);
}
