#pragma once

#include <opencv2/core.hpp>

#include <cmath>

// Rotation and link-transform helpers of the arm kinematics. Matrices are fixed-size OpenCV types
// (no heap); the fill helpers take double or float elements, a float matrix getting each value
// rounded to single precision. Products are OpenCV's own Matx products, which give the same bits
// as the library's general matrix multiply.

// M <- Ry(angle) / Rz(angle).
template <typename T>
void RotationY(double angle, cv::Matx<T, 3, 3>& M);
template <typename T>
void RotationZ(double angle, cv::Matx<T, 3, 3>& M);

// M <- Rx(alpha)·Tx(a)·Rz(theta)·Tz(d), the modified Denavit–Hartenberg link transform.
template <typename T>
void LinkTransform(double a, double alpha, double d, double theta, cv::Matx<T, 4, 4>& M);

// M <- Rx(alpha)·Rz(theta), the rotation block of LinkTransform.
template <typename T>
void LinkRotation(double alpha, double theta, cv::Matx<T, 3, 3>& M);

// M <- Rz(yaw)·Ry(pitch)·Rx(roll).
template <typename T>
void RollPitchYawToMatrix(double roll, double pitch, double yaw, cv::Matx<T, 3, 3>& M);

// Roll, pitch and yaw of the top-left 3x3 block of M (3x3 or 4x4): the first of four candidates
// whose rebuilt rotation lies within 0.05 of M, else the fourth.
template <typename T, int m, int n>
void MatrixToRollPitchYaw(const cv::Matx<T, m, n>& M, double& roll, double& pitch, double& yaw);

// True when every element of the top-left 3x3 blocks differs by at most tolerance;
// a difference that is not a number does not count as greater.
template <typename TA, int ma, int na, typename TB, int mb, int nb>
bool MatricesNear(const cv::Matx<TA, ma, na>& A, const cv::Matx<TB, mb, nb>& B, double tolerance) {
  static_assert(ma >= 3 && na >= 3 && mb >= 3 && nb >= 3, "needs a 3x3 block");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double diff = static_cast<double>(A(i, j)) - static_cast<double>(B(i, j));
      if (std::abs(diff) > tolerance) return false;
    }
  }
  return true;
}

// M1·M2·…·Mn, multiplied left to right.
template <typename T, int m, int n>
cv::Matx<T, m, n> ChainProduct(const cv::Matx<T, m, n>& M1) {
  return M1;
}
template <typename T, int m, int l, int n, typename... Rest>
auto ChainProduct(const cv::Matx<T, m, l>& M1, const cv::Matx<T, l, n>& M2, const Rest&... rest) {
  return ChainProduct(cv::Matx<T, m, n>(M1 * M2), rest...);
}
