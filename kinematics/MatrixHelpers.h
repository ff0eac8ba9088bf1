#pragma once

#include <opencv2/core.hpp>

#include <cmath>

// Rotation and link-transform helpers of the arm kinematics. Matrices are fixed-size OpenCV types
// (no heap); the fill helpers take double or float elements, a float matrix getting each value
// rounded to single precision. Products give the same bits as the library's general matrix
// multiply. The small helpers are inline so that constant angles (0) fold away.

// The library's matrix product, element by element the same sums (from +0, k ascending), spelt
// out so that the compiler unrolls it.
template <typename T, int m, int l, int n>
inline cv::Matx<T, m, n> MatMul(const cv::Matx<T, m, l>& a, const cv::Matx<T, l, n>& b) {
  cv::Matx<T, m, n> r;
#pragma GCC unroll 4
  for (int i = 0; i < m; ++i) {
#pragma GCC unroll 4
    for (int j = 0; j < n; ++j) {
      T s = 0;
#pragma GCC unroll 4
      for (int k = 0; k < l; ++k) s += a(i, k) * b(k, j);
      r(i, j) = s;
    }
  }
  return r;
}

// M <- Ry(angle) / Rz(angle).
template <typename T>
inline void RotationY(double angle, cv::Matx<T, 3, 3>& M) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  M = cv::Matx<T, 3, 3>(T(c), T(0), T(s),
                        T(0), T(1), T(0),
                        T(-s), T(0), T(c));
}
template <typename T>
inline void RotationZ(double angle, cv::Matx<T, 3, 3>& M) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  M = cv::Matx<T, 3, 3>(T(c), T(-s), T(0),
                        T(s), T(c), T(0),
                        T(0), T(0), T(1));
}

// M <- Rx(alpha)·Tx(a)·Rz(theta)·Tz(d), the modified Denavit–Hartenberg link transform.
template <typename T>
inline void LinkTransform(double a, double alpha, double d, double theta, cv::Matx<T, 4, 4>& M) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  M = cv::Matx<T, 4, 4>(T(ct), T(-st), T(0), T(a),
                        T(st * ca), T(ct * ca), T(-sa), T(-sa * d),
                        T(st * sa), T(ct * sa), T(ca), T(ca * d),
                        T(0), T(0), T(0), T(1));
}

// M <- Rx(alpha)·Rz(theta), the rotation block of LinkTransform.
template <typename T>
inline void LinkRotation(double alpha, double theta, cv::Matx<T, 3, 3>& M) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double ca = std::cos(alpha);
  const double sa = std::sin(alpha);
  M = cv::Matx<T, 3, 3>(T(ct), T(-st), T(0),
                        T(st * ca), T(ct * ca), T(-sa),
                        T(st * sa), T(ct * sa), T(ca));
}

// M <- Rz(yaw)·Ry(pitch)·Rx(roll): two products, the first one stored before the second.
template <typename T>
inline void RollPitchYawToMatrix(double roll, double pitch, double yaw, cv::Matx<T, 3, 3>& M) {
  cv::Matx33d rz, ry;
  RotationZ(yaw, rz);
  RotationY(pitch, ry);
  const double cr = std::cos(roll);
  const double sr = std::sin(roll);
  const cv::Matx33d rx(1, 0, 0,
                       0, cr, -sr,
                       0, sr, cr);
  M = cv::Matx<T, 3, 3>(MatMul(MatMul(rz, ry), rx));
}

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

// M1·M2·…·Mn, multiplied left to right, each intermediate stored.
template <typename T, int m, int n>
cv::Matx<T, m, n> ChainProduct(const cv::Matx<T, m, n>& M1) {
  return M1;
}
template <typename T, int m, int l, int n, typename... Rest>
auto ChainProduct(const cv::Matx<T, m, l>& M1, const cv::Matx<T, l, n>& M2, const Rest&... rest) {
  return ChainProduct(MatMul(M1, M2), rest...);
}
