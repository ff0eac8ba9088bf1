#include "ArmCollisionModel.h"

#include "MatrixHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// Cylinders in test order: segment, radius, length (mm). Segment 5's cylinder is longer than the
// segment itself.
constexpr int kSegmentOf[4] = {5, 4, 3, 2};
constexpr double kRadius[4] = {90.0, 90.0, 90.0, 70.0};
constexpr double kLength[4] = {170.0, 50.0, 150.0, 160.0};

// Slack (mm) of the quick rejections: far above the rounding of the exact test (which is below
// 1e-5 mm even where acos is ill-conditioned), far below anything geometric.
constexpr double kSlack = 1e-3;

// The model frame's origin relative to the robot frame, mm.
constexpr double kOriginX = 102.8;
constexpr double kOriginY = 74.1;
constexpr double kOriginZ = 800.0;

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
  const cv::Matx33d a2 = j1 * j2;
  const cv::Matx33d a3 = a2 * j3;
  const cv::Matx33d a4 = a3 * j4;
  const cv::Matx33d a5 = a4 * j5;
  const cv::Matx33d a6 = a5 * j6;

  m_U[0] = a2 * m_Segment[0];
  m_U[1] = a3 * m_Segment[1];
  m_U[2] = a4 * m_Segment[2];
  m_U[3] = a5 * m_Segment[3];
  m_U[4] = a6 * m_Segment[4];
  m_O1 = j1 * m_ShoulderOffset;
  m_O2 = a2 * m_ElbowOffset;

  m_P[0] = m_Base + m_U[0] + m_O1;
  m_P[1] = m_P[0] + m_U[1] + m_O2;
  m_P[2] = m_P[1] + m_U[2];
  m_P[3] = m_P[2] + m_U[3];
  m_P[4] = m_P[3] + m_U[4];

  const cv::Vec3d starts[4] = {m_P[3], m_P[2], m_P[1], m_P[0] + m_O2};
  const cv::Vec3d axes[4] = {m_U[4], m_U[3], m_U[2], m_U[1]};
  m_BoxMin = cv::Vec3d(HUGE_VAL, HUGE_VAL, HUGE_VAL);
  m_BoxMax = -m_BoxMin;
  for (int k = 0; k < 4; ++k) {
    Cylinder& cyl = m_Cylinders[k];
    cyl.start = starts[k];
    cyl.axis = axes[k];
    cyl.axisNorm = Norm(axes[k]);
    cyl.radius = kRadius[k];
    cyl.length = kLength[k];
    cyl.segment = kSegmentOf[k];
    // Every point inside lies within the ball around the axis midpoint that holds the cylinder,
    // and within the box around both axis ends grown by the radius.
    const cv::Vec3d end = cyl.start + cyl.axis * (cyl.length / cyl.axisNorm);
    cyl.middle = (cyl.start + end) * 0.5;
    const double reach =
        std::sqrt(cyl.radius * cyl.radius + 0.25 * cyl.length * cyl.length) + kSlack;
    cyl.reachSq = reach * reach;
    for (int i = 0; i < 3; ++i) {
      m_BoxMin[i] = std::min(m_BoxMin[i], std::min(cyl.start[i], end[i]) - cyl.radius - kSlack);
      m_BoxMax[i] = std::max(m_BoxMax[i], std::max(cyl.start[i], end[i]) + cyl.radius + kSlack);
    }
  }
}

bool CArmCollisionModel::PointCollides(const double p[3], bool leftArm) {
  const double pi = std::acos(-1.0);
  const double halfPi = pi * 90.0 / 180.0;
  const cv::Vec3d t(p[0] - kOriginX, leftArm ? p[1] - kOriginY : p[1] + kOriginY, p[2] - kOriginZ);

  // Quick rejections first; they only ever skip cylinders the exact test would not count.
  if (t[0] < m_BoxMin[0] || t[0] > m_BoxMax[0] || t[1] < m_BoxMin[1] || t[1] > m_BoxMax[1] ||
      t[2] < m_BoxMin[2] || t[2] > m_BoxMax[2])
    return false;

  for (const Cylinder& cyl : m_Cylinders) {
    const cv::Vec3d m = t - cyl.middle;
    if (m[0] * m[0] + m[1] * m[1] + m[2] * m[2] > cyl.reachSq) continue;

    // The exact test: angle between axis and the point seen from the start point.
    const cv::Vec3d d = t - cyl.start;
    const double n = Norm(d);
    const double dot = cyl.axis[0] * d[0] + cyl.axis[1] * d[1] + cyl.axis[2] * d[2];
    const double gamma = std::fabs(std::acos(dot / (cyl.axisNorm * n)));
    if (std::sin(gamma) * n < cyl.radius && std::cos(gamma) * n < cyl.length && gamma < halfPi) {
      ++m_hitCount[cyl.segment];
      return true;
    }
  }
  return false;
}
