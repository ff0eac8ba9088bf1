#include "MatrixHelpers.h"

#include <cmath>

template <typename T>
void RotationY(double angle, cv::Matx<T, 3, 3>& M) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  M = cv::Matx<T, 3, 3>(T(c), T(0), T(s),
                        T(0), T(1), T(0),
                        T(-s), T(0), T(c));
}

template <typename T>
void RotationZ(double angle, cv::Matx<T, 3, 3>& M) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  M = cv::Matx<T, 3, 3>(T(c), T(-s), T(0),
                        T(s), T(c), T(0),
                        T(0), T(0), T(1));
}

template <typename T>
void LinkTransform(double a, double alpha, double d, double theta, cv::Matx<T, 4, 4>& M) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  M = cv::Matx<T, 4, 4>(T(ct), T(-st), T(0), T(a),
                        T(st * ca), T(ct * ca), T(-sa), T(-sa * d),
                        T(st * sa), T(ct * sa), T(ca), T(ca * d),
                        T(0), T(0), T(0), T(1));
}

template <typename T>
void LinkRotation(double alpha, double theta, cv::Matx<T, 3, 3>& M) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  M = cv::Matx<T, 3, 3>(T(ct), T(-st), T(0),
                        T(st * ca), T(ct * ca), T(-sa),
                        T(st * sa), T(ct * sa), T(ca));
}

template <typename T>
void RollPitchYawToMatrix(double roll, double pitch, double yaw, cv::Matx<T, 3, 3>& M) {
  cv::Matx33d rz, ry;
  RotationZ(yaw, rz);
  RotationY(pitch, ry);
  const double cr = std::cos(roll);
  const double sr = std::sin(roll);
  const cv::Matx33d rx(1, 0, 0,
                       0, cr, -sr,
                       0, sr, cr);
  // Two products as two separate steps: the intermediate is stored before the second one.
  const cv::Matx33d zy = rz * ry;
  M = cv::Matx<T, 3, 3>(zy * rx);
}

template <typename T, int m, int n>
void MatrixToRollPitchYaw(const cv::Matx<T, m, n>& M, double& roll, double& pitch, double& yaw) {
  static_assert(m >= 3 && n >= 3, "needs a 3x3 block");
  const double pi = std::acos(-1.0);
  const double m00 = M(0, 0), m01 = M(0, 1), m02 = M(0, 2);
  const double m10 = M(1, 0);
  const double m20 = M(2, 0), m21 = M(2, 1), m22 = M(2, 2);
  const double c = std::sqrt(m00 * m00 + m10 * m10);

  // Candidates in order; the outputs hold each one before it is tried, so the fourth stays
  // when none rebuilds M. Computed one at a time: the first almost always passes.
  cv::Matx33d rebuilt;
  for (int candidate = 0; candidate < 4; ++candidate) {
    switch (candidate) {
      case 0:
        yaw = std::atan2(m10, m00);
        pitch = std::atan2(-m20, c);
        roll = std::atan2(m21, m22);
        break;
      case 1:
        yaw = std::atan2(-m10, -m00);
        pitch = std::atan2(m20, -c);
        roll = std::atan2(-m21, -m22);
        break;
      case 2:
        yaw = -std::atan2(m01, m02);
        pitch = pi / 2;
        roll = 0.0;
        break;
      default:
        yaw = -std::atan2(m01, -m02);
        pitch = -pi / 2;
        roll = 0.0;
        break;
    }
    RollPitchYawToMatrix(roll, pitch, yaw, rebuilt);
    if (MatricesNear(M, rebuilt, 0.05)) return;
  }
}

template void RotationY(double, cv::Matx<double, 3, 3>&);
template void RotationY(double, cv::Matx<float, 3, 3>&);
template void RotationZ(double, cv::Matx<double, 3, 3>&);
template void RotationZ(double, cv::Matx<float, 3, 3>&);
template void LinkTransform(double, double, double, double, cv::Matx<double, 4, 4>&);
template void LinkTransform(double, double, double, double, cv::Matx<float, 4, 4>&);
template void LinkRotation(double, double, cv::Matx<double, 3, 3>&);
template void LinkRotation(double, double, cv::Matx<float, 3, 3>&);
template void RollPitchYawToMatrix(double, double, double, cv::Matx<double, 3, 3>&);
template void RollPitchYawToMatrix(double, double, double, cv::Matx<float, 3, 3>&);
template void MatrixToRollPitchYaw(const cv::Matx<double, 3, 3>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<double, 4, 4>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<float, 3, 3>&, double&, double&, double&);
template void MatrixToRollPitchYaw(const cv::Matx<float, 4, 4>&, double&, double&, double&);
