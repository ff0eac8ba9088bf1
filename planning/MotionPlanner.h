#pragma once

#include "ArmValidity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Motions that the robot can run safely: a joint-space path for one arm from its start to the
// exact goal configuration, every node and every edge (the straight segment between nodes)
// proved clear of the obstacle points and of the other arm, held where it is.

using JointVector = std::array<double, 6>;  // joint angles 1..6, radians
using JointPath = std::vector<JointVector>;

// The joint limits the motions keep to, radians. The left arm's are the left Move planner's. The
// right arm's are its hinges' own: stops at -180 and 180 degrees, which the engine does not hold
// (a stop there has no effect), so every right joint turns freely, and a motion takes each joint
// the shorter way round to its goal; the robot's shapes keep the arm out of the torso, the head
// and the other arm.
struct ArmLimits {
  double min[6];
  double max[6];
  bool turnsFreely = false;  // min and max only name the angles' range
};
const ArmLimits& MotionLimits(bool leftArm);

// The planner's single wrap (one turn up when below, then one turn down when above), each
// angle into the arm's limits; false (and the first joint that stays outside) otherwise. A joint
// that turns freely takes any finite angle, wrapped into -180..180 degrees.
bool WrapIntoMotionLimits(bool leftArm, double q[6], int* outsideJoint = nullptr, double slack = 0.0);

// The arm's Start target (the ready posture the robot holds once it has started), radians.
JointVector StartTarget(bool leftArm);

// The random samples a motion's search takes at most, unless told otherwise, and the most it may be
// told.
inline constexpr std::size_t kDefaultMotionSamples = 20000, kMostMotionSamples = 10000000;

struct MotionRequest {
  bool leftArm = true;
  JointVector start{};
  JointVector goal{};
  // Goal configurations to choose from, in the order of preference: when given, the motion
  // ends at whichever of them (within the limits and clear) the search reaches first, the
  // direct segments to them tried in this order; `goal` is then not used.
  std::vector<JointVector> goals;
  // The other arm's configuration (radians), an obstacle held still; nullptr: left out.
  const double* other = nullptr;
  ArmSurroundings around = RobotSurroundings();
  std::uint32_t seed = 0;
  std::size_t maxSamples = kDefaultMotionSamples;  // random samples before the planner gives up
  // Kept beyond the clearances along the way (mm), so that what is executed near the planned
  // path (corner blends, the servo's tracking) stays clear too. With the robot's shapes it
  // shrinks only near a start or goal that itself keeps less; with the planner's model it is at
  // most half of what the start and the goal keep, all along.
  double marginMm = 1.0;
  // How far (rad) the start may lie outside the limits: an arm resting within the servo's band
  // of a target on a limit starts from where it is.
  double startSlack = 0.0;
  // Called every few dozen samples; false interrupts the search.
  std::function<bool()> poll;
};

// Why a motion was not planned.
enum class MotionFailure {
  kNone,
  kNoSolution,          // the goal conversion failed
  kGoalMissed,          // its configuration ends `missMm` from the goal, `why` says why
  kStartOutsideLimits,  // `joint` at `angleDeg` outside minDeg..maxDeg
  kGoalOutsideLimits,
  kStartCollides,  // `problem` says with what
  kHeldArmTouches,  // the other arm, held where it stands, touches the scene: `problem` says where
  kGoalCollides,
  kNoPath,       // no path within `samples` samples
  kInterrupted,  // the poll said stop
  kLineStops,    // a straight hand line could be followed only up to `fraction`; `why` says why
};

struct MotionResult {
  MotionFailure failure = MotionFailure::kNone;
  JointPath path;  // start first, the goal configuration last
  int joint = 0;   // 1..6
  double angleDeg = 0.0, minDeg = 0.0, maxDeg = 0.0;
  ValidityProblem problem;
  double missMm = 0.0;
  std::string why;
  std::size_t samples = 0;
  // The goal configuration reached (an index into the request's goals; 0 with one goal) and
  // how many goal configurations the request gave.
  std::size_t goalIndex = 0;
  std::size_t goalCount = 1;
  double fraction = 1.0;  // kLineStops
  // The surroundings every node and edge was proved in: the request's, with the margin.
  ArmSurroundings proved;
  bool Planned() const { return failure == MotionFailure::kNone; }
  // No configuration at the goal: the conversion failed, or its answer misses the goal.
  bool NoSolution() const { return failure == MotionFailure::kNoSolution || failure == MotionFailure::kGoalMissed; }
};

// The margin of a motion with the robot's shapes: `marginMm` along the way, and near an end (a
// start or goal configuration of an arm, with the other arm's configuration there or nullptr)
// that keeps less, half of what it keeps, so that the proof has room to leave it. Sets `around`'s
// margin and anchors.
struct MarginEnd {
  bool leftArm;
  const double* q;
  const double* other;
};
void AnchorMargin(ArmSurroundings& around, double marginMm, const std::vector<MarginEnd>& ends);

// The request's start wrapped into the arm's limits (within its slack) and checked clear; false
// with `result` saying why not.
bool MotionStartUsable(const MotionRequest& request, JointVector& start, MotionResult& result);

// Plans with a bidirectional RRT (RRT-Connect): start and goal wrapped into the limits, both
// checked, then the direct segment, then two trees grown towards random samples and towards
// each other until they meet. Deterministic for a seed.
MotionResult PlanMotion(const MotionRequest& request);

// The goal conversion of a hand goal (mm, robot frame; roll, pitch, yaw 0) for the arm, checked
// by forward kinematics (a configuration whose hand misses the goal by more than
// kGoalToleranceMm is refused before anything is planned), then PlanMotion to that exact
// configuration. `request.goal` is filled in here.
MotionResult PlanMotionTo(MotionRequest request, double x, double y, double z);

// Whether the arm's straight joint-space segment from a to b is clear in the request's
// surroundings: quick exact looks along it, then the sound motion check.
bool MotionEdgeClear(const MotionRequest& request, const JointVector& a, const JointVector& b);

// Why the motion was not planned, in one line: "the goal configuration is outside the left
// arm's limits: joint 1 at -94° is outside -50..20".
std::string MotionFailureText(const MotionResult& result, bool leftArm);

// Both arms' joints together: the left arm's 1..6, then the right arm's (radians).
using DualJointVector = std::array<double, 12>;
using DualJointPath = std::vector<DualJointVector>;

// A motion of both arms at once: both move along the whole of it, each against the scene, the
// robot's fixed parts and the other arm, every node and edge proved clear.
struct DualMotionRequest {
  DualJointVector start{};
  // The goal configurations in the order of preference (as MotionRequest::goals).
  std::vector<DualJointVector> goals;
  ArmSurroundings around = RobotSurroundings();
  std::uint32_t seed = 0;
  std::size_t maxSamples = kDefaultMotionSamples;
  double marginMm = 1.0;
  double startSlack = 0.0;
  std::function<bool()> poll;
};
struct DualMotionResult {
  // Why not, as for one arm; `leftArm` names the arm the failure is about.
  MotionResult status;
  bool leftArm = true;
  DualJointPath path;
  bool Planned() const { return status.Planned(); }
};
DualMotionResult PlanDualMotion(const DualMotionRequest& request);

// Whether both arms' configuration is clear: each arm against the scene and the robot's fixed
// parts, and the arms against each other.
bool DualConfigurationValid(const DualJointVector& q, const ArmSurroundings& around, ValidityProblem* problem = nullptr,
                            bool* leftArm = nullptr);
// Whether both arms' straight joint-space segment from a to b is clear: quick exact looks, then
// the sound motion check over both moving arms.
bool DualEdgeClear(const DualJointVector& a, const DualJointVector& b, const ArmSurroundings& around);

// Euclidean length of a joint path, radians.
double JointPathLength(const JointPath& path);
double JointPathLength(const DualJointPath& path);

// The path densified so that consecutive configurations differ by at most `maxStep` radians
// per joint, each segment cut into equal parts.
JointPath DensifyJointPath(const JointPath& path, double maxStep);
DualJointPath DensifyJointPath(const DualJointPath& path, double maxStep);
