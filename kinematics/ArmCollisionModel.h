#pragma once

#include <opencv2/core.hpp>

// One arm as four link cylinders, for the planner's obstacle point test. Its geometry is its own,
// not that of the kinematic chain; its frame is the robot frame moved to (102.8, ±74.1, 800) mm.
class CArmCollisionModel {
 public:
  CArmCollisionModel();

  // Joint angles 1–6 in radians; must precede the first PointCollides.
  void SetJointAngles(const double q[6]);
  // True when p (mm, robot frame) lies inside a cylinder of the last configuration; the hit is
  // counted in m_hitCount[k] of the segment k (5, 4, 3, 2 in test order) that took it.
  bool PointCollides(const double p[3], bool leftArm);

  int m_hitCount[6];  // never reset; entries 0 and 1 stay 0

  // The segment (5, 4, 3 or 2) whose cylinder a fresh model counts the point
  // against in the configuration q (radians), or 0 when the point is free.
  static int CollidingSegment(const double q[6], const double p[3], bool leftArm);

  // Cylinder k (0..3 in test order: segments 5, 4, 3, 2) of the last configuration, with its
  // start point in the robot frame of the given arm.
  struct CylinderGeometry {
    double start[3];  // mm, robot frame
    double unit[3];   // axis direction, unit length
    double radius;    // mm
    double length;    // mm along the axis from the start point
    int segment;      // 5, 4, 3 or 2
    // Round ends: the points within `radius` of the axis segment (a capsule), not a cylinder.
    bool roundEnds = false;
  };
  CylinderGeometry CylinderAt(int k, bool leftArm) const;
  // A box (robot frame, mm) holding every cylinder of the arm in every configuration: points
  // outside it never collide, whatever the joint angles.
  static void ReachBox(bool leftArm, double boxMin[3], double boxMax[3]);
  // The farthest any point of cylinder k (test order), or of its capsule, can be from the
  // point that joint j (0..5) turns it about, in any configuration, mm; 0 when joint j does not
  // move the cylinder. A turn of joint j by d radians moves no such point farther than d times
  // this: the bound the motion check advances by.
  static double SweepRadius(int joint, int k);

 private:
  // Cylinder k (test order: segments 5, 4, 3, 2) of the current configuration.
  struct Cylinder {
    double start[3];
    double axis[3];    // the turned segment vector; only its direction matters
    double axisNorm;   // |axis|
    double unit[3];    // axis / |axis|
  };

  // The defining test of cylinder k for the point at d from its start point.
  static bool ExactlyInside(const Cylinder& cyl, const double d[3], int k);

  cv::Vec3d m_ShoulderOffset, m_ElbowOffset, m_Base;
  cv::Vec3d m_Segment[5];
  cv::Vec3d m_U[5], m_O1, m_O2, m_P[5];
  Cylinder m_Cylinders[4];
  // Box holding every cylinder, with margin: points outside it skip the cylinder tests.
  double m_BoxMin[3], m_BoxMax[3];
};
