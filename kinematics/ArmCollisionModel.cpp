#include "ArmCollisionModel.h"

#include "MatrixHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Cylinders in test order: segment, radius, length (mm). Segment 5's cylinder is longer than the
// segment itself.
constexpr int kSegmentOf[4] = {5, 4, 3, 2};
constexpr double kRadius[4] = {90.0, 90.0, 90.0, 70.0};
constexpr double kLength[4] = {170.0, 50.0, 150.0, 160.0};

// Slack (mm) of the quick decisions: far above the rounding of the exact test (below 1e-5 mm
// even near the axis, where acos is ill-conditioned), far below anything geometric.
constexpr double kSlack = 1e-3;

// The model frame's origin relative to the robot frame, mm.
constexpr double kOriginX = 102.8;
constexpr double kOriginY = 74.1;
constexpr double kOriginZ = 800.0;

cv::Vec3d Turned(const cv::Matx33d& m, const cv::Vec3d& v) { return cv::Vec3d(MatMul(m, v).val); }

double Norm(const cv::Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

CArmCollisionModel::CArmCollisionModel()
    : m_hitCount{},
      m_ShoulderOffset(0.0, 170.0, 0.0),
      m_ElbowOffset(0.0, -70.0, 0.0),
      m_Base(0.0, 0.0, 400.0),
      m_Segment{{0.0, 0.0, 420.0}, {0.0, 0.0, 175.0}, {0.0, 0.0, 135.0}, {0.0, 0.0, 45.0},
                {0.0, 0.0, 160.0}} {
  // A defined configuration, so that an early PointCollides reads no garbage.
  const double zero[6] = {};
  SetJointAngles(zero);
}

void CArmCollisionModel::SetJointAngles(const double q[6]) {
  const double pi = std::acos(-1.0);
  const double halfPi = pi * 90.0 / 180.0;
  cv::Matx33d j1, j2, j3, j4, j5, j6;
  RotationZ(q[0], j1);
  RotationY(halfPi - q[1], j2);
  RotationY(halfPi - q[2], j3);
  RotationZ(q[3], j4);
  RotationY(q[4], j5);
  RotationZ(q[5] - halfPi, j6);
  const cv::Matx33d a2 = MatMul(j1, j2);
  const cv::Matx33d a3 = MatMul(a2, j3);
  const cv::Matx33d a4 = MatMul(a3, j4);
  const cv::Matx33d a5 = MatMul(a4, j5);
  const cv::Matx33d a6 = MatMul(a5, j6);

  m_U[0] = Turned(a2, m_Segment[0]);
  m_U[1] = Turned(a3, m_Segment[1]);
  m_U[2] = Turned(a4, m_Segment[2]);
  m_U[3] = Turned(a5, m_Segment[3]);
  m_U[4] = Turned(a6, m_Segment[4]);
  m_O1 = Turned(j1, m_ShoulderOffset);
  m_O2 = Turned(a2, m_ElbowOffset);

  m_P[0] = m_Base + m_U[0] + m_O1;
  m_P[1] = m_P[0] + m_U[1] + m_O2;
  m_P[2] = m_P[1] + m_U[2];
  m_P[3] = m_P[2] + m_U[3];
  m_P[4] = m_P[3] + m_U[4];

  const cv::Vec3d starts[4] = {m_P[3], m_P[2], m_P[1], m_P[0] + m_O2};
  const cv::Vec3d* axes[4] = {&m_U[4], &m_U[3], &m_U[2], &m_U[1]};
  for (int i = 0; i < 3; ++i) {
    m_BoxMin[i] = HUGE_VAL;
    m_BoxMax[i] = -HUGE_VAL;
  }
  for (int k = 0; k < 4; ++k) {
    Cylinder& cyl = m_Cylinders[k];
    const cv::Vec3d& u = *axes[k];
    cyl.axisNorm = Norm(u);
    const double inverseNorm = 1.0 / cyl.axisNorm;
    for (int i = 0; i < 3; ++i) {
      cyl.start[i] = starts[k][i];
      cyl.axis[i] = u[i];
      cyl.unit[i] = u[i] * inverseNorm;
      const double end = cyl.start[i] + cyl.unit[i] * kLength[k];
      m_BoxMin[i] = std::min(m_BoxMin[i], std::min(cyl.start[i], end) - kRadius[k] - kSlack);
      m_BoxMax[i] = std::max(m_BoxMax[i], std::max(cyl.start[i], end) + kRadius[k] + kSlack);
    }
  }
}

// The angle between the axis and the point seen from the start point; the point's distances
// from the axis line and along it, and the angle, are all compared strictly. A point on the
// start point gives not-a-number and no hit.
bool CArmCollisionModel::ExactlyInside(const Cylinder& cyl, const double d[3], int k) {
  const double halfPi = std::acos(-1.0) * 90.0 / 180.0;
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double dot = cyl.axis[0] * d[0] + cyl.axis[1] * d[1] + cyl.axis[2] * d[2];
  double cosine = dot / (cyl.axisNorm * n);
  // On the axis the quotient can round beyond ±1, where acos has no angle: the point lies on
  // the axis line. Only such values are moved; every other cosine is used as it is.
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  const double gamma = std::fabs(std::acos(cosine));
  return std::sin(gamma) * n < kRadius[k] && std::cos(gamma) * n < kLength[k] && gamma < halfPi;
}

CArmCollisionModel::CylinderGeometry CArmCollisionModel::CylinderAt(int k, bool leftArm) const {
  const Cylinder& cyl = m_Cylinders[k];
  const double origin[3] = {kOriginX, leftArm ? kOriginY : -kOriginY, kOriginZ};
  CylinderGeometry out{};
  for (int i = 0; i < 3; ++i) {
    out.start[i] = cyl.start[i] + origin[i];
    out.unit[i] = cyl.unit[i];
  }
  out.radius = kRadius[k];
  out.length = kLength[k];
  out.segment = kSegmentOf[k];
  return out;
}

void CArmCollisionModel::ReachBox(bool leftArm, double boxMin[3], double boxMax[3]) {
  // The chain's lengths from the model origin to the last cylinder's start, then the farthest
  // reach of a cylinder from its start; each joint only turns them. 1 mm covers the rounding.
  const CArmCollisionModel shape;
  double reach = Norm(shape.m_Base) + Norm(shape.m_ShoulderOffset) + Norm(shape.m_ElbowOffset);
  for (int s = 0; s < 4; ++s) reach += Norm(shape.m_Segment[s]);
  double farthest = 0.0;
  for (int k = 0; k < 4; ++k) farthest = std::max(farthest, kLength[k] + kRadius[k]);
  reach += farthest + 1.0;
  const double origin[3] = {kOriginX, leftArm ? kOriginY : -kOriginY, kOriginZ};
  for (int i = 0; i < 3; ++i) {
    boxMin[i] = origin[i] - reach;
    boxMax[i] = origin[i] + reach;
  }
}

double CArmCollisionModel::SweepRadius(int joint, int k) {
  // Joint 1 turns everything about the vertical through the base point; joint 2 turns the chain
  // after the shoulder offset about the shoulder; joint 3 the chain after the elbow offset;
  // joints 4, 5, 6 the chain from the starts of cylinders 2, 1, 0. The way from the pivot to a
  // cylinder's start is at most the sum of the lengths between them (the triangle inequality),
  // and a point of the cylinder lies within its length and radius of the start.
  static const std::array<std::array<double, 4>, 6> radius = [] {
    const CArmCollisionModel shape;
    const double shoulder = Norm(shape.m_ShoulderOffset), elbow = Norm(shape.m_ElbowOffset);
    double seg[5];
    for (int s = 0; s < 5; ++s) seg[s] = Norm(shape.m_Segment[s]);
    // Where each cylinder (test order) starts, as a length along the chain from the base point,
    // which lies on joint 1's axis.
    const double toStart[4] = {shoulder + seg[0] + elbow + seg[1] + seg[2] + seg[3],  // P3
                               shoulder + seg[0] + elbow + seg[1] + seg[2],           // P2
                               shoulder + seg[0] + elbow + seg[1],                    // P1
                               shoulder + seg[0] + elbow};                            // P0 + O2
    // Each joint's pivot along the same chain; joint j moves cylinders 0..lastCylinder[j].
    const double pivot[6] = {0.0, shoulder, shoulder + seg[0] + elbow, toStart[2], toStart[1], toStart[0]};
    const int lastCylinder[6] = {3, 3, 3, 2, 1, 0};
    std::array<std::array<double, 4>, 6> r{};
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c <= lastCylinder[j]; ++c) r[j][c] = toStart[c] - pivot[j] + kLength[c] + kRadius[c];
    return r;
  }();
  return radius[joint][k];
}

bool CArmCollisionModel::PointCollides(const double p[3], bool leftArm) {
  const double t[3] = {p[0] - kOriginX, leftArm ? p[1] - kOriginY : p[1] + kOriginY,
                       p[2] - kOriginZ};
  // Most obstacle points lie outside the box; one branch for all six comparisons.
  const bool outsideBox = (t[0] < m_BoxMin[0]) | (t[0] > m_BoxMax[0]) | (t[1] < m_BoxMin[1]) |
                          (t[1] > m_BoxMax[1]) | (t[2] < m_BoxMin[2]) | (t[2] > m_BoxMax[2]);
  if (outsideBox) return false;

  for (int k = 0; k < 4; ++k) {
    const Cylinder& cyl = m_Cylinders[k];
    const double d[3] = {t[0] - cyl.start[0], t[1] - cyl.start[1], t[2] - cyl.start[2]};
    // Distance along the axis and squared distance from it. Where these clear the boundaries by
    // the slack they decide as the exact test would. The exact test decides the thin shells at
    // the boundaries, anything not a number, and points on the axis itself.
    const double along = cyl.unit[0] * d[0] + cyl.unit[1] * d[1] + cyl.unit[2] * d[2];
    const double nSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double offAxisSq = nSq - along * along;
    const double outer = kRadius[k] + kSlack, inner = kRadius[k] - kSlack;
    if (along < -kSlack || along > kLength[k] + kSlack || offAxisSq > outer * outer) continue;
    const bool clearlyInside = along > kSlack && along < kLength[k] - kSlack &&
                               offAxisSq < inner * inner && offAxisSq > kSlack * kSlack;
    const bool inside = clearlyInside || ExactlyInside(cyl, d, k);
    if (inside) {
      ++m_hitCount[kSegmentOf[k]];
      return true;
    }
  }
  return false;
}

int CArmCollisionModel::CollidingSegment(const double q[6], const double p[3], bool leftArm) {
  CArmCollisionModel model;
  model.SetJointAngles(q);
  if (!model.PointCollides(p, leftArm)) return 0;
  // A fresh model counts exactly one hit, under the segment whose cylinder took it.
  for (int segment = 5; segment >= 2; --segment)
    if (model.m_hitCount[segment] != 0) return segment;
  return 0;
}
