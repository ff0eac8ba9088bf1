#pragma once

#include "ArmCollisionModel.h"
#include "ObstaclePoints.h"
#include "ObstacleReach.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Whether an arm configuration, and a motion of the arms, is safe. Every question "is this
// safe?" (the pass-file checker, the motion planner, its shortcutter, Python) goes through here,
// in one of two models of the arms:
// - the robot's own shapes (RobotShapes.h): each arm's moving bodies as the engine's capsules,
//   tested against the obstacle points (each widened to the box the world puts around it),
//   against the other arm's bodies, and against the torso, the head and the shoulder columns;
// - the planner's model of the left Move: each arm is its four collision cylinders, tested
//   against the obstacle points; the two arms are kept apart as capsules (the cylinders with
//   round ends).
enum class ArmShapes { kPlanner, kRobot };


// The robot's shapes keep a margin beyond the clearances; near a configuration that itself keeps
// less (the start or the goal of a motion), the margin there is its anchor's (the planner takes
// half of what the configuration keeps), and it grows back evenly until no joint is nearer than
// this (rad, about 3 degrees) to that configuration.
inline constexpr double kMarginGrowsWithinRad = 0.05;
struct MarginAnchor {
  double q[6] = {};
  double keptMm = 0.0;
  bool leftArm = true;  // the arm whose configuration it is
};
// A motion's anchors: its start and its goal configurations, of each arm that moves.
inline constexpr int kMostMarginAnchors = 40;

// What an arm must keep clear of.
struct ArmSurroundings {
  // The obstacle points (mm, robot frame); nullptr: the built-in points (the planner's 88; with
  // the robot's shapes the 18 of the table's edge, since the others stand for the robot's own
  // chest columns and shoulder bar, which its shapes hold themselves).
  const CObstaclePoints* obstacles = nullptr;
  // Obstacle points nearer than this to an arm count as hits (mm); 0: only points inside.
  double obstacleClearanceMm = 0.0;
  // The arms (and, with the robot's shapes, each arm and the robot's fixed parts) must keep at
  // least this gap (mm); 0: they must not overlap.
  double armClearanceMm = 0.0;
  ArmShapes shapes = ArmShapes::kPlanner;
  // Robot's shapes only. Kept beyond the clearances by every body (mm), except near the anchors
  // of its arm.
  double marginMm = 0.0;
  MarginAnchor anchors[kMostMarginAnchors] = {};
  int anchorCount = 0;
  // Robot's shapes only: more that each arm body keeps (kArmBody order, mm): where the arm may
  // stand off the tested angles (the servo's band during a playback).
  double bodyMarginMm[8] = {};
  // Robot's shapes only: the band (rad, about every joint) that bodyMarginMm was made for
  // (BodyMarginsForJointBand), 0 for none. Where it is given, the tests take each body's margin
  // from the configuration at hand (BodyMarginsForJointBandAt), never more than bodyMarginMm.
  double jointBandRad = 0.0;
};

// Surroundings that test the robot's own shapes.
inline ArmSurroundings RobotSurroundings() {
  ArmSurroundings around;
  around.shapes = ArmShapes::kRobot;
  return around;
}

// The margin (mm) that the robot's shapes keep in configuration q of the arm: `marginMm`, or
// less near an anchor.
double MarginAt(const ArmSurroundings& around, bool leftArm, const double q[6]);
// What each arm body may stand off when every joint may be `angle` (rad) off: the most the
// joints' turns by that much can move it (mm), for bodyMarginMm.
void BodyMarginsForJointBand(double angle, double margins[8]);
// The same for the arm near configuration q: each joint's turn moves a body by at most its
// distance from that joint's axis at q, widened by what the joints after it may turn (`travel`,
// rad each, plus the band itself) since they carry the body about; never more than
// BodyMarginsForJointBand's. With a travel of 0 the margins of the band about q itself; with a
// motion's turns, of the band about every configuration within those turns of q.
void BodyMarginsForJointBandAt(bool leftArm, const double q[6], double angle, const double travel[6],
                               double margins[8]);

// Why a configuration or a motion is not safe.
struct ValidityProblem {
  // kBody: with the robot's shapes, an arm body and a fixed part of the robot.
  enum class Kind { kNone, kObstacle, kArms, kUnproved, kBody } kind = Kind::kNone;
  bool leftArm = true;      // kObstacle, kUnproved, kBody: the arm
  double point[3] = {};     // kObstacle: the point (mm, robot frame)
  std::size_t pointIndex = 0;
  int segment = 0;          // kObstacle, planner's model: the segment (5, 4, 3, 2) whose cylinder holds it
  int body = -1;            // robot's shapes: the arm's body (kArmBody order); kArms: the left arm's
  int otherBody = -1;       // kArms, robot's shapes: the right arm's body
  int part = -1;            // kBody: the fixed part (RobotFixedParts order)
  double gapMm = 0.0;       // kArms, kBody; robot's kObstacle: the smallest gap (< 0 overlapping)
  double needMm = 0.0;      // robot's shapes: the gap that was needed there
  double along = 0.0;       // motions: the share of the motion (0..1) where it was found
  double clearTo = 0.0;     // motions: the share up to which the motion is proved clear
  std::size_t work = 0;     // motions: the work the check took, in the units of its budget
};

// The planner's built-in 88 points, in their order.
const CObstaclePoints& BuiltInObstaclePoints();
// The obstacle points that `around` tests.
const CObstaclePoints& ObstaclePointsOf(const ArmSurroundings& around);

// "left link 3 with obstacle point 1 2 3", "right finger 1 with the torso", "left link 5 with
// right link 6": a problem found with the robot's shapes.
std::string RobotProblemText(const ValidityProblem& problem);

// The first point of the set, in its order, that the arm in the model's configuration holds:
// inside a cylinder (clearance 0: the model's own test, which counts the hit in
// model.m_hitCount) or nearer than the clearance to one. An indexed set looks only at the points
// near the arm. True and `problem` filled in when there is one.
bool FirstObstaclePoint(CArmCollisionModel& model, bool leftArm, const CObstaclePoints& points, double clearance,
                        ValidityProblem& problem);

// Distance (mm) from the solid cylinder to the point p (robot frame); 0 inside or on it.
double CylinderPointDistance(const CArmCollisionModel::CylinderGeometry& cyl, const double p[3]);

// Smallest gap (mm) between the capsules of the left arm's cylinders and the right arm's, each
// model set to its arm's configuration; negative when they overlap.
double ArmsCapsuleGap(const CArmCollisionModel& left, const CArmCollisionModel& right);

// The one validity test of an arm configuration: `q` (radians) of the given arm against the
// obstacle points and, when `other` is given, the other arm at `other` (radians). True when
// safe; otherwise `problem` says why (the first point of the set in its order, or the arms).
bool ArmConfigurationValid(bool leftArm, const double q[6], const double* other,
                           const ArmSurroundings& around, ValidityProblem* problem = nullptr);

// How far (mm) the arm in configuration q is from the nearest obstacle point beyond the
// obstacle clearance, and from the other arm (when given) beyond the arm clearance: the
// smaller of the two, at most `cap`; 0 or less when the configuration is not valid.
double ArmConfigurationClearance(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                                 double cap);

// A motion of both arms over t in [0, 1]: joint j (0..5 left, 6..11 right) turns from from[j]
// by delta[j] at the rate rate[j] (>= 0) per unit of t and stops there; a joint with rate 0
// stands. The straight joint-space segment has rate = |delta| for every joint; the servo's
// motion turns every joint at one common rate (the largest |delta|, so that it ends at t = 1).
// What is tested: each arm whose `obstacles` flag is set against the obstacle points, and, with
// `arms`, the two arms against each other; with the robot's shapes, each arm whose `body` flag
// is set against the robot's fixed parts.
// A motion may also follow any other curve (a corner blend of a timed trajectory): `curve`
// gives the angles at t, and rate[j] must bound joint j's speed along it; `delta` then only
// says whether the joint moves at all.
struct ArmsMotion {
  double from[12] = {};
  double delta[12] = {};
  double rate[12] = {};
  bool obstacles[2] = {true, true};  // left, right
  bool arms = true;
  bool body[2] = {true, true};  // left, right
  std::function<void(double t, double q[12])> curve;

  void At(double t, double q[12]) const;
  // One arm's straight segment from a to b (radians); the other arm holds `other`, or is
  // left out when `other` is nullptr.
  static ArmsMotion Straight(bool leftArm, const double a[6], const double b[6], const double* other);
  // Every joint turns by delta at one common speed, as the servo moves between two pass-file
  // lines (the caller takes each joint's shorter way round).
  static ArmsMotion CommonRate(const double from[12], const double delta[12]);
};

// Samples a motion gets before the sound check gives up on proving it clear.
inline constexpr std::size_t kMotionCheckMaxSamples = 20000;
// Work a motion gets before the sound check gives up on proving it clear: a count of the points,
// scene cells and arm pairs looked at (about 20 ms of one core here).
inline constexpr std::size_t kMotionCheckMaxWork = 8000000;

// The sound motion check: true only when no obstacle point comes within the obstacle clearance
// of a moving arm's cylinders and the arms' capsules keep the arm clearance anywhere along the
// motion, end points included. From each sample it advances by conservative advancement: a
// turn of joint j by d moves no point of a cylinder farther than d times the joint's sweep
// radius, so while the sum over the joints stays below the sample's clearance nothing can come
// inside. A motion that cannot be proved clear within `maxSamples` samples or `maxWork` work
// counts as not safe (kUnproved). The distances asked of a scene may fall short of the exact ones
// by a fifth of what lies beyond the obstacle clearance (never more than them): a few more
// samples instead of many more points.
bool ArmsMotionClear(const ArmsMotion& motion, const ArmSurroundings& around, ValidityProblem* problem = nullptr,
                     std::size_t maxSamples = kMotionCheckMaxSamples, std::size_t maxWork = kMotionCheckMaxWork);
