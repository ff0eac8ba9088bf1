#pragma once

#include <opencv2/core.hpp>

#include <numbers>
#include <string>

// The one description of the robot: the arms' kinematic chain, the bodies that ride on it, the
// torso and the head. The forward kinematics, the engine's bodies and hinges, the viewer, the
// URDF and the collision shapes of the safe motions all derive from these tables. Lengths are mm
// in the robot frame (x forward, y left, z up; the engine's world frame in metres), unless a name
// says metres.

// Link k's transform from link k-1 is the modified Denavit–Hartenberg Rx(alpha)·Tx(a)·Rz(theta)·Tz(d)
// (mm, rad): shoulder offset 100, upper arm 400, forearm 326, hand 110 mm. The joint angle, times
// the sign, is added to theta for the bends (joints 1, 2, 3, 5) and to alpha for the rolls about the
// forearm's and the hand's own axis (joints 4, 6).
struct ChainLink {
  double a, alpha, d, theta;
  bool roll;    // the joint turns alpha (about x) rather than theta (about z)
  double sign;  // +1 or -1
};
inline constexpr ChainLink kArmChain[6] = {
    {0, 0, 0, 0, false, +1},
    {0, -std::numbers::pi / 2, 100, 0, false, -1},
    {400, 0, 0, std::numbers::pi / 2, false, -1},
    {326, 0, 0, 0, true, +1},
    {0, 0, 0, 0, false, +1},
    {110, 0, 0, 0, true, +1},
};

// Arm base point: the origin of that arm's chain (the shoulder's height on joint 1's axis), as
// RobotParam.txt gives it.
struct ArmBasePoint {
  double x, y, z;
};
inline constexpr ArmBasePoint kLeftArmBase{102.8, 74.1, 1187.0};
inline constexpr ArmBasePoint kRightArmBase{102.8, -74.1, 1187.0};

// The chain as robot description formats state it (joint origin, then a turn about an axis): joint k
// sits at `origin` in the frame of link k-1 (link 0 is the arm base) and turns link k, whose frame
// is the joint's, about `axis` (unit, its own frame). A roll's translation after its turn moves
// into the next joint's origin; after joint 6 it is the hand frame's offset in link 6.
struct ChainJointFrame {
  cv::Matx44d origin;
  cv::Vec3d axis;
};
void ArmChainJoints(ChainJointFrame joints[6], cv::Matx44d& hand);

// The frames of the arm base, links 1..6 and the hand (the point and orientation that the arm
// information box shows) at joint angles q (rad), in the robot frame (mm).
inline constexpr int kArmFrames = 8;
void ArmLinkPoses(bool leftArm, const double q[6], cv::Matx44d poses[kArmFrames]);

// The bodies of one arm, the same for both, indexed as the engine's links: 0..5 the links that
// joints 1..6 turn (0 the shoulder column, 1 the upper arm, 2 and 3 the forearm on either side of
// its roll joint, 4 the wrist, 5 the hand), 6 and 7 the fingers. Each is a capsule: the segment
// `from`–`to` in the chain frame `frame` (an index of ArmLinkPoses) widened by `radius`. The
// hinge that turns it sits at `anchor` in the same frame (a roll's anchor lies anywhere on its
// axis: there the body starts). The segments follow the chain: the upper arm is the chain's 400
// mm, the forearm's two bodies its 326 mm, and the hand body ends at the hand point, where the
// fingers hang from it.
struct ArmBody {
  int frame;
  double from[3], to[3];  // mm, in the frame
  double anchor[3];       // mm, in the frame
  double radius;          // mm
  double mass;            // kg
};
inline constexpr int kArmBodies = 8;
inline constexpr ArmBody kArmBody[kArmBodies] = {
    {1, {0, 0, -400}, {0, 0, 0}, {0, 0, -400}, 110, 1.0},
    {2, {0, 0, 0}, {400, 0, 0}, {0, 0, 0}, 29, 0.5},
    {3, {0, 0, 0}, {175, 0, 0}, {0, 0, 0}, 29, 0.5},
    {4, {175, 0, 0}, {326, 0, 0}, {175, 0, 0}, 29, 0.5},
    {5, {0, 0, 0}, {40, 0, 0}, {0, 0, 0}, 29, 0.4},
    {6, {40, 0, 0}, {110, 0, 0}, {40, 0, 0}, 29, 0.3},
    {6, {110, -10, 10}, {190, -10, 10}, {110, 0, 10}, 7.9, 0.01},
    {6, {110, 20, 0}, {190, 20, 0}, {110, 10, 0}, 7.9, 0.01},
};

// A capsule: the points within `radius` of the segment a–b (mm, robot frame).
struct Capsule {
  cv::Vec3d a, b;
  double radius;
};

// The capsules of one arm's bodies at joint angles q (rad), fingers closed, in the robot frame.
void ArmBodyCapsules(bool leftArm, const double q[6], Capsule bodies[kArmBodies]);
// The same from frames that ArmLinkPoses gave.
void ArmBodyCapsules(const cv::Matx44d poses[kArmFrames], Capsule bodies[kArmBodies]);

// The torso: a box standing on the ground at the robot frame's origin, twice as wide as deep.
// Its mass is spread as over a box as wide as deep.
inline constexpr double kTorsoHeightMm = 720;
inline constexpr double kTorsoDepthMm = 450;  // along x; its width along y is twice that
inline constexpr double kTorsoMass = 60;     // kg

// The head's parts, fixed where they stand: camera box, tilt-shaft box and the two lens spheres,
// 1 kg each. The camera and the tilt shaft stand where RobotParam.txt puts them.
struct HeadPart {
  bool box;
  double lx, ly, lz;  // box sides, mm
  double r;           // sphere radius, mm
  double x, y, z;     // centre, mm
};
inline constexpr HeadPart kHeadPart[4] = {
    {true, 100, 200, 100, 0, 100, 0, 1500},
    {true, 90, 50, 160, 0, 100, 0, 1390},
    {false, 0, 0, 0, 30, 160, 70, 1500},
    {false, 0, 0, 0, 30, 160, -70, 1500},
};
inline constexpr double kHeadPartMass = 1.0;
inline constexpr const char* kHeadPartName[4] = {"the head's camera", "the head's tilt shaft", "the head's left lens",
                                                 "the head's right lens"};

// "left link 3", "right finger 1": arm body k (kArmBody order) as every report names it.
std::string ArmBodyName(bool leftArm, int body);
