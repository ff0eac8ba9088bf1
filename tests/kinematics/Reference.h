/*
 * Computes the arm's kinematics and a collision test on double-precision cv::Mat values, as the
 * yardstick for the fixed-size code. Small builders make link and rotation matrices, Gemm and
 * Chain multiply them, and the forward and inverse solvers are assembled from these. Angles are in
 * radians and lengths in millimetres. The order of products and the places where values are
 * rounded to float are part of the result, so regrouping or simplifying an expression can change
 * the last bits.
 */
#pragma once

// Straight transcriptions of the kinematics on OpenCV dense matrices and the library's general
// multiply and LU inverse, as the arm software computed them before the fixed-size rewrite.
// The fast code must agree with these to the last bit.

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace ref {

inline double& At(cv::Mat& m, int i, int j) { return m.at<double>(i, j); }
inline double At(const cv::Mat& m, int i, int j) { return m.at<double>(i, j); }

inline cv::Mat Gemm(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::gemm(a, b, 1.0, cv::noArray(), 0.0, d);
  return d;
}

inline cv::Mat Chain(const std::vector<cv::Mat>& ms) {
  cv::Mat r = ms[0].clone();
  // Multiplies strictly left to right, since another grouping rounds differently. The list needs
  // at least two matrices.
  r = Gemm(ms[0], ms[1]);
  for (size_t k = 2; k < ms.size(); ++k) r = Gemm(r, ms[k]);
  return r;
}

inline cv::Mat LinkTransform(double a, double alpha, double d, double theta) {
  cv::Mat m(4, 4, CV_64F);
  const double ct = std::cos(theta), st = std::sin(theta), ca = std::cos(alpha), sa = std::sin(alpha);
  // Row by row, this is a twist alpha about x and a shift a along x, followed by a turn theta
  // about z and a shift d along z.
  const double v[16] = {ct, -st, 0, a, st * ca, ct * ca, -sa, -sa * d,
                        st * sa, ct * sa, ca, ca * d, 0, 0, 0, 1};
  for (int k = 0; k < 16; ++k) At(m, k / 4, k % 4) = v[k];
  return m;
}

inline cv::Mat LinkRotation(double alpha, double theta) {
  // The clone packs the 3x3 view into nine adjacent doubles; the view itself keeps the row stride
  // of the 4x4 matrix, which a byte comparison would trip over.
  return LinkTransform(0, alpha, 0, theta)(cv::Rect(0, 0, 3, 3)).clone();
}

inline cv::Mat Rot(char axis, double a) {
  const double c = std::cos(a), s = std::sin(a);
  double v[9];
  if (axis == 'x') {
    const double w[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    std::copy(w, w + 9, v);
  } else if (axis == 'y') {
    const double w[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    std::copy(w, w + 9, v);
  } else {
    const double w[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::copy(w, w + 9, v);
  }
  cv::Mat m(3, 3, CV_64F);
  for (int k = 0; k < 9; ++k) At(m, k / 3, k % 3) = v[k];
  return m;
}

inline cv::Mat RollPitchYaw(double roll, double pitch, double yaw) {
  cv::Mat m = Gemm(Rot('z', yaw), Rot('y', pitch));
  return Gemm(m, Rot('x', roll));
}

// Looks only at the upper-left 3x3 block, so a 4x4 transform can be passed. A not-a-number
// difference is not greater than tol and counts as near.
inline bool Near(const cv::Mat& a, const cv::Mat& b, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (std::fabs(At(a, i, j) - At(b, i, j)) > tol) return false;
  return true;
}

inline void MatrixToRpy(const cv::Mat& m, double& roll, double& pitch, double& yaw) {
  const double pi = std::acos(-1.0);
  const double c = std::sqrt(At(m, 0, 0) * At(m, 0, 0) + At(m, 1, 0) * At(m, 1, 0));
  const double cand[4][3] = {
      {std::atan2(At(m, 2, 1), At(m, 2, 2)), std::atan2(-At(m, 2, 0), c), std::atan2(At(m, 1, 0), At(m, 0, 0))},
      {std::atan2(-At(m, 2, 1), -At(m, 2, 2)), std::atan2(At(m, 2, 0), -c), std::atan2(-At(m, 1, 0), -At(m, 0, 0))},
      {0, pi / 2, -std::atan2(At(m, 0, 1), At(m, 0, 2))},
      {0, -pi / 2, -std::atan2(At(m, 0, 1), -At(m, 0, 2))}};
  // The outputs are written before the test, so when no candidate fits the fourth one stays.
  for (const auto& k : cand) {
    roll = k[0];
    pitch = k[1];
    yaw = k[2];
    if (Near(m, RollPitchYaw(roll, pitch, yaw), 0.05)) return;
  }
}

inline void ForwardKinematics(const float q[6], float pose[6]) {
  const double pi = std::acos(-1.0);
  // Joints 4 and 6 enter as twists about x, the axis along the forearm and hand. With all joints
  // zero the chain goes 100 sideways, 400 forward, then 326 + 110 down, ending at (400, 100,
  // -436).
  const cv::Mat t = Chain({LinkTransform(0, 0, 0, q[0]), LinkTransform(0, pi * -0.5, 100, -q[1]),
                           LinkTransform(400, 0, 0, pi * 0.5 - q[2]), LinkTransform(326, q[3], 0, 0),
                           LinkTransform(0, 0, 0, q[4]), LinkTransform(110, q[5], 0, 0)});
  for (int i = 0; i < 3; ++i) pose[i] = static_cast<float>(At(t, i, 3));
  double r, p, y;
  MatrixToRpy(t, r, p, y);
  pose[3] = static_cast<float>(r);
  pose[4] = static_cast<float>(p);
  pose[5] = static_cast<float>(y);
}

inline bool InverseKinematics(bool rightArm, const float goal[6], int elbow, float q[6]) {
  const double pi = std::acos(-1.0);
  const float cy = static_cast<float>(std::cos(static_cast<double>(goal[5])));
  const float sy = static_cast<float>(std::sin(static_cast<double>(goal[5])));
  const float cp = static_cast<float>(std::cos(static_cast<double>(goal[4])));
  const float sp = static_cast<float>(std::sin(static_cast<double>(goal[4])));
  const double wx = goal[0] - 110.0 * cy * cp;
  const double wy = goal[1] - 110.0 * sy * cp;
  const double wz = goal[2] + 110.0 * sp;
  const double r = std::sqrt(wx * wx + wy * wy);
  // A wrist closer than about 101 mm to joint 1's axis has its ratio held at 0.99, which keeps
  // acos defined; a radius of zero gives infinity and ends there too.
  double k = 100.0 / r;
  k = k > 0.99 ? 0.99 : (k < -0.99 ? -0.99 : k);
  const double phi = std::acos(k);
  q[0] = static_cast<float>(rightArm ? -phi - std::atan2(wx, wy) : phi - std::atan2(wx, wy));
  const float s1 = static_cast<float>(std::sin(static_cast<double>(q[0])));
  const float c1 = static_cast<float>(std::cos(static_cast<double>(q[0])));
  // (A, B) runs from the shoulder joint, 100 mm off joint 1's axis, to the wrist centre.
  const double A = wx + 100.0 * s1, B = wy - 100.0 * c1;
  const double h2 = A * A + B * B;
  const double s = std::sqrt(h2 + wz * wz);
  const double e = std::atan(wz / std::sqrt(h2));
  const double Q = s * s + 160000.0 - 106276.0;
  // Law of cosines with links 400 and 326. For s above 726 or below 74 the root's argument is
  // negative, and the resulting not-a-number travels on to the final check.
  const double R = std::sqrt(640000.0 * (s * s) - Q * Q);
  const double beta = std::atan2(R, Q);
  if (!rightArm)
    q[1] = static_cast<float>(elbow == 1 ? e - beta : e + beta);
  else
    q[1] = static_cast<float>(elbow == 1 ? pi - (e - beta) : pi - (e + beta));
  const double S = s * s - 160000.0 - 106276.0;
  const double U = std::sqrt(68016640000.0 - S * S);
  // S is zero for a right-angled elbow, giving angle 0 with U, and 260800 at full stretch, where U
  // is zero and the angle is pi / 2.
  q[2] = static_cast<float>(((rightArm && elbow == 0) || (!rightArm && elbow == 1)) ? std::atan2(S, -U)
                                                                                    : std::atan2(S, U));
  const cv::Mat r03 = Chain({LinkRotation(0, q[0]), LinkRotation(-pi / 2, -q[1]),
                             LinkRotation(0, pi / 2 - q[2])});
  cv::Mat inv;
  cv::invert(r03, inv, cv::DECOMP_LU);
  const cv::Mat w = Gemm(inv, RollPitchYaw(goal[3], goal[4], goal[5]));
  // The remaining rotation w is Rx(q4) Rz(q5) Rx(q6), counting joints from 1. Its first column is
  // (cos q5, cos q4 sin q5, sin q4 sin q5), and this choice of q4 makes the bend non-negative.
  q[3] = static_cast<float>(std::atan2(At(w, 2, 0), At(w, 1, 0)));
  const float c4 = static_cast<float>(std::cos(static_cast<double>(q[3])));
  q[4] = static_cast<float>(std::atan2(At(w, 1, 0) / c4, At(w, 0, 0)));
  q[5] = static_cast<float>(std::atan2(At(w, 0, 2), -At(w, 0, 1)));
  for (int i = 0; i < 6; ++i)
    if (std::isnan(q[i]) || std::isinf(q[i])) return false;
  return true;
}

// The arm collision model without any shortcut.
struct CollisionModel {
  // Set fills these from the joint angles and must run before Collides. Index 0 is the segment
  // nearest the hand, index 3 the upper one.
  cv::Mat start[4], axis[4];
  int hits[6] = {};

  static cv::Mat V(double x, double y, double z) { return (cv::Mat_<double>(3, 1) << x, y, z); }

  void Set(const double q[6]) {
    const double pi = std::acos(-1.0), h = pi * 90 / 180;
    const cv::Mat j1 = Rot('z', q[0]), j2 = Rot('y', h - q[1]), j3 = Rot('y', h - q[2]);
    const cv::Mat j4 = Rot('z', q[3]), j5 = Rot('y', q[4]), j6 = Rot('z', q[5] - h);
    const cv::Mat a2 = Gemm(j1, j2), a3 = Gemm(a2, j3), a4 = Gemm(a3, j4), a5 = Gemm(a4, j5),
                  a6 = Gemm(a5, j6);
    const cv::Mat u1 = Gemm(a2, V(0, 0, 420)), u2 = Gemm(a3, V(0, 0, 175)), u3 = Gemm(a4, V(0, 0, 135)),
                  u4 = Gemm(a5, V(0, 0, 45)), u5 = Gemm(a6, V(0, 0, 160));
    // The two sideways offsets, 170 and -70, add up to the 100 mm shoulder offset of the
    // kinematics.
    const cv::Mat o1 = Gemm(j1, V(0, 170, 0)), o2 = Gemm(a2, V(0, -70, 0));
    const cv::Mat p1 = V(0, 0, 400) + u1 + o1;
    const cv::Mat p2 = p1 + u2 + o2;
    const cv::Mat p3 = p2 + u3;
    const cv::Mat p4 = p3 + u4;
    start[0] = p4, axis[0] = u5;
    start[1] = p3, axis[1] = u4;
    start[2] = p2, axis[2] = u3;
    start[3] = p1 + o2, axis[3] = u2;
  }

  // Returns the segment hit, or 0.
  int Collides(const double p[3], bool left) {
    const double pi = std::acos(-1.0);
    const double radius[4] = {90, 90, 90, 70}, length[4] = {170, 50, 150, 160};
    const int seg[4] = {5, 4, 3, 2};
    const cv::Mat t = V(p[0] - 102.8, left ? p[1] - 74.1 : p[1] + 74.1, p[2] - 800);
    for (int k = 0; k < 4; ++k) {
      const cv::Mat d = t - start[k];
      const double n = cv::norm(d);
      // A plain sum: the library's own dot product picks a fused multiply-add path on CPUs that
      // have one, which would make the answers machine-dependent.
      const double* u = axis[k].ptr<double>();
      const double* v = d.ptr<double>();
      const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
      // A point on the axis line may round the cosine beyond ±1: it is ±1 there.
      const double c = dot / (cv::norm(axis[k]) * n);
      const double g = std::fabs(std::acos(c > 1 ? 1 : c < -1 ? -1 : c));
      // n sin g is the distance from the axis and n cos g the distance along it. A point 100 ahead
      // and 50 aside of the first segment passes, 50 < 90 and 100 < 170. The angle test rejects
      // points behind the start, whose negative distance would pass the length test. The first hit
      // wins.
      if (std::sin(g) * n < radius[k] && std::cos(g) * n < length[k] && g < pi / 2) {
        ++hits[seg[k]];
        return seg[k];
      }
    }
    return 0;
  }
};

}  // namespace ref
