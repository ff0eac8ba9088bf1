#pragma once

#include "RobotGeometry.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The robot's own shapes as the safe motions test them: each arm's moving bodies (links 2 to 6
// and the fingers, the capsules the engine simulates) and the parts that never move: the torso,
// the head's parts and both shoulder columns (an arm's link 1 turns about its own axis only).

// The first of an arm's bodies (kArmBody order) that moves.
inline constexpr int kFirstMovingBody = 1;

// A part of the robot that never moves (mm, robot frame).
struct FixedPart {
  enum class Kind { kBox, kSphere, kCapsule } kind;
  cv::Vec3d lo, hi;  // kBox: its corners
  Capsule capsule;   // kSphere: a capsule of one point; kCapsule: a shoulder column
  int column;        // kCapsule: the arm (0 left, 1 right) whose shoulder column it is; else -1
  const char* name;  // "the torso", "the head's camera", ...
};
const std::vector<FixedPart>& RobotFixedParts();

// Whether arm body k (kArmBody order) of the arm is tested against the part: not against its own
// shoulder column, which is one of its own links (an arm's links are not tested against each
// other: the upper arm joins the column at the shoulder, where they overlap).
bool BodyMeetsPart(bool leftArm, int body, const FixedPart& part);

// Distance (mm) between the capsule and the part, or between two capsules; negative when they
// overlap.
double CapsulePartGap(const Capsule& capsule, const FixedPart& part);
double CapsuleGap(const Capsule& a, const Capsule& b);
double CapsulePointGap(const Capsule& capsule, const double p[3]);
// Distance (mm) from the segment a–b to the box lo–hi; 0 when they meet.
double SegmentBoxDistance(const cv::Vec3d& a, const cv::Vec3d& b, const cv::Vec3d& lo, const cv::Vec3d& hi);

// The farthest (mm) any point of arm body k can be from joint j's axis (0..5), in any
// configuration; 0 when joint j does not move the body. A turn of joint j by d radians moves no
// point of the body farther than d times this.
double BodySweepRadius(int joint, int body);

