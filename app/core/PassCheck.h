#pragma once

#include "ArmValidity.h"
#include "ObstaclePoints.h"
#include "PassFile.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class CArmCollisionModel;

// The pass-file checker: reads a pass file with the playback's own reader and
// reports, line by line, what would go wrong when it is played: malformed
// lines, left joints outside the planner's limits, either arm inside an
// obstacle point (at a waypoint or on the way to it), and the two arms coming
// too close to each other.
//
// The motion into line N (N > 1) is the servo's: from line N-1's angles every
// joint turns at the same speed the shorter way to its wrapped target and
// stops there. It is sampled so that no joint turns more than the resolution
// between samples. Where the arms are before line 1 is not known, so line 1
// is checked as a posture only.
//
// The servo rests anywhere within its band (one degree) of line N-1's angles, and a joint's
// shorter way from there is not always the shorter way from line N-1 itself: a turn within the
// band of a half turn may go either way round. Such a turn is reported as a finding of its own
// (which way the arm goes is not for the file to say); the motion the shorter way from line
// N-1's angles is still checked.

struct PassCheckOptions {
  // The arms' shapes the check proves: the robot's own (its bodies against the scene's boxes, the
  // other arm, the torso, the head and the shoulder columns, each body with room for the servo's
  // band of a degree in every joint, since the playback rests anywhere within it), or the
  // planner's cylinders, with the findings the checker has always given for them.
  ArmShapes shapes = ArmShapes::kRobot;
  // The obstacle points (mm, robot frame); nullptr: the planner's built-in
  // set. A finding names the first point in the set's order inside the arm;
  // with an index the set looks only at the points near the arm.
  const CObstaclePoints* obstacles = nullptr;
  // Most any joint turns between samples, degrees; finer than
  // kPassCheckMinResolutionDeg (or not a number) is taken as that.
  double resolutionDeg = 1.0;
  // Arms closer than this are reported; 0: only overlapping arms. With the robot's shapes, what
  // every body keeps from the obstacles and the robot's fixed parts too.
  double clearanceMm = 0.0;
  // Motions are proved clear (true), or only sampled at the resolution (false: what falls
  // between samples goes unseen; kept to compare against).
  bool sound = true;
};

// Finer sampling is refused: a motion of 180 degrees already takes 180,000
// samples at this resolution (far finer than the 0.23 degrees the servo turns
// a joint in one simulation step).
inline constexpr double kPassCheckMinResolutionDeg = 0.001;

enum class PassCheckKind {
  kMalformed,     // the reader stopped early on this line
  kJointLimit,    // a left joint outside the planner's limits
  kObstacle,      // an arm hits an obstacle point
  kArmsClose,     // the arms come closer than the clearance
  kTooManyLines,  // the file goes on past the playback's line limit
  kHalfTurn,      // a joint turns so near a half turn that the servo may take either way round
  kBody,          // robot's shapes: an arm body comes too near a fixed part of the robot
};

enum class PassCheckArm { kNone, kLeft, kRight };

struct PassCheckFinding {
  std::size_t line = 0;  // 1-based, as the reader counts pieces
  PassCheckKind kind = PassCheckKind::kMalformed;
  PassCheckArm arm = PassCheckArm::kNone;  // kJointLimit: left; kObstacle, kHalfTurn: the arm

  int value = 0;  // kMalformed: the first of the twelve values (1-based) the line did not give

  int joint = 0;          // kJointLimit, kHalfTurn: 1..6
  double angleDeg = 0.0;  // kJointLimit: the file's value, degrees, before any wrap;
                          // kHalfTurn: the turn the shorter way from line fromLine, degrees
  double minDeg = 0.0, maxDeg = 0.0;

  double point[3] = {};       // kObstacle: the first point of the set found inside the arm
  std::size_t pointIndex = 0;  // kObstacle: its index in the set
  int segment = 0;            // kObstacle: the segment (5, 4, 3, 2) whose cylinder holds it
  // kObstacle: the motion could not be proved clear of the point (it touches the cylinder, or
  // comes too close to tell) although no sample has it inside.
  bool unproved = false;

  double distanceMm = 0.0;  // kArmsClose: smallest gap between the arms' capsules; < 0 overlapping
  // Robot's shapes (body >= 0): the arm body (kArmBody order) of kObstacle and kBody, the left
  // arm's of kArmsClose; the right arm's body of kArmsClose; the fixed part of kBody; the gap
  // found (distanceMm) against the gap needed there.
  int body = -1, otherBody = -1, part = -1;
  double needMm = 0.0;

  // kObstacle, kArmsClose: 0 at the waypoint itself; otherwise (and kHalfTurn) the line the
  // motion starts from, and `along` the share (0..1) of the motion's time
  // at which the first offending sample lies.
  std::size_t fromLine = 0;
  double along = 1.0;
};

struct PassCheckSummary {
  std::size_t lines = 0;     // lines checked
  std::size_t problems = 0;  // findings reported
};

// Checks an open pass file, calling onFinding for each finding in line order.
// Within a line: malformed, then the joint limits, then the half turns (left
// arm's joints, then the right's), then what happens on the
// way in the order it happens (left arm, right arm, arms at one sample), then
// what holds at the waypoint (left arm, right arm, arms).
PassCheckSummary CheckPassStream(std::FILE* file, const PassCheckOptions& options,
                                 const std::function<void(const PassCheckFinding&)>& onFinding,
                                 std::size_t maxLines = kPassFileMaxLines);

// Opens `path` as a regular file and checks it; false (and `why`) when it
// cannot be opened.
bool CheckPassFile(const std::string& path, const PassCheckOptions& options,
                   const std::function<void(const PassCheckFinding&)>& onFinding,
                   PassCheckSummary& summary, std::string* why = nullptr);
// The same, collecting the findings.
bool CheckPassFile(const std::string& path, const PassCheckOptions& options,
                   std::vector<PassCheckFinding>& findings, PassCheckSummary& summary,
                   std::string* why = nullptr);

// The report line of a finding (without line end), e.g.
//   line 4: left arm hits obstacle point 320 -50 720 with segment 5 on the way from line 3, 42% along
std::string FormatPassCheckFinding(const PassCheckFinding& finding);
// "checked L lines: P problems"
std::string FormatPassCheckSummary(const PassCheckSummary& summary);
