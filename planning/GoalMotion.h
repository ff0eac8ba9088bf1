#pragma once

#include "InverseKinematics.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"

#include <cstddef>
#include <string>
#include <vector>

// Goals as users give them, and the motions that reach them: a hand pose with or without its
// orientation, a joint-space goal, a straight hand line, for one arm or both at once.

// What one arm is asked for.
struct ArmGoal {
  enum class Kind { kHand, kJoints, kLine };
  Kind kind = Kind::kHand;
  // kHand, kLine: the hand point (mm, robot frame).
  double position[3] = {};
  // kHand: the hand's roll, pitch and yaw (rad) as fk, records and the information boxes print
  // them. Not given: the Moves' orientation (ik's 0, 0, 0: the hand pointing straight ahead,
  // fk's roll 180 degrees).
  bool rpyGiven = false;
  double rpy[3] = {};
  // kHand: what may turn freely. kAxis: the rotation about the hand's own axis (sampled every
  // 30 degrees); kOrientation: any orientation (approach directions sampled every 30 degrees up
  // to 90 from straight ahead, each turned about the hand's axis every 90 degrees).
  enum class Free { kNone, kAxis, kOrientation };
  Free free = Free::kNone;
  // kJoints: the configuration (rad).
  JointVector joints{};
};

inline constexpr int kFreeAxisSamples = 12;

// One configuration that reaches the goal.
struct GoalConfiguration {
  JointVector q{};
  int branch = -1;         // the inverse kinematics' branch (IkBranchText); -1 for a joint goal
  double axisTurn = 0.0;   // rad: how far the hand is turned about its axis from the goal's rotation
  double rpy[3] = {};      // the hand's roll, pitch, yaw (rad) as fk prints them; kHand only
  bool orientationFree = false;  // the goal left the whole orientation free
  double approach[2] = {};  // orientation free: the approach's pitch and yaw from straight ahead (rad)
};

// The hand rotation a goal asks for (its axes in the robot frame).
cv::Matx33d GoalRotation(const ArmGoal& goal);
// Every configuration of the goal: each inverse kinematics branch of each pose the goal allows;
// a joint goal's own. Not yet checked against the limits or the scene.
std::vector<GoalConfiguration> GoalConfigurations(bool leftArm, const ArmGoal& goal);

// "branch 5 (shoulder 1, elbow 0, wrist 1)", with ", hand turned 30° about its axis" when it is,
// or the hand's orientation when the goal left it free (", hand at roll 180° pitch 30° yaw 0°",
// as fk prints it); "the joint goal" for one.
std::string GoalConfigurationText(const GoalConfiguration& reached);

// A planned, shortened and timed motion of one arm to a goal.
struct GoalMotion {
  MotionResult plan;   // the planner's path and, on failure, why
  JointPath shortened;
  CTimedJointPath trajectory;
  GoalConfiguration reached;
  std::size_t configurations = 0;  // goal configurations the goal has
  std::size_t usable = 0;          // of them, within the limits and clear
  double fraction = 1.0;           // kLine: the share of the line that could be followed
};

// Plans to the goal. A hand goal's configurations within the limits and clear are searched for
// together, nearest first (by the least time any motion needs to reach them); the shortened and
// timed motion's duration then decides between the one reached and any that could be faster,
// each searched for again. A line follows the hand's straight segment from where the start
// puts it to the goal's point, its orientation kept (LineMotion).
GoalMotion PlanGoalMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits);

// The straight hand line: the hand moves from where `request.start` puts it to `goal.position`
// within kLineToleranceMm of the segment, keeping its orientation. The segment is cut every
// kLineStepMm; each cut's configuration is the inverse kinematics' answer nearest the previous
// one (the branch kept), no joint turning more than kLineMostTurnRad between cuts; every
// configuration and every motion between them is proved clear. On failure `fraction` says how
// much of the line could be followed and `plan.why` why not.
inline constexpr double kLineStepMm = 2.0;
inline constexpr double kLineToleranceMm = 1.0;
inline constexpr double kLineMostTurnRad = 0.15;
GoalMotion PlanLineMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits);

// A planned, shortened and timed motion of both arms.
struct DualGoalMotion {
  DualMotionResult plan;
  DualJointPath shortened;
  CTimedDualPath trajectory;
  GoalConfiguration reached[2];  // left, right
  bool moved[2] = {true, true};  // whether the arm moves at all
};

// Both arms to their goals at once (neither a line).
DualGoalMotion PlanDualGoalMotion(const DualMotionRequest& request, const ArmGoal goals[2],
                                  const TimingLimits& limits);

// One arm to its goal, the other arm yielding: when the motion with the other arm held where it
// stands cannot be planned, both arms move, the other to the nearest configuration (of those
// sampled ever farther from where it stands) that keeps clear of the moving arm's goal.
struct YieldingMotion {
  bool dual = false;      // the other arm moves too: `both` holds the motion
  GoalMotion single;      // otherwise
  DualGoalMotion both;
};
YieldingMotion PlanYieldingMotion(const MotionRequest& request, const ArmGoal& goal, const TimingLimits& limits);
