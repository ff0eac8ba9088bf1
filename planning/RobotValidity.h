#pragma once

#include "ArmValidity.h"

#include <cstddef>

// The sound motion check's settings, the same for both models.
// Obstacle distances are asked for no farther than this (mm) from an arm of an indexed scene: a
// larger question visits many more points, while a sample already advances the motion by up to
// this much.
inline constexpr double kIndexedQueryReach = 150.0;
// A sample this near (mm) to a point or to the other arm ends the advance, which would close in on
// the contact for ever; probes this far apart (mm of sweep) look past it.
inline constexpr double kTouching = 1e-3;
inline constexpr double kProbeStep = 0.05;
inline constexpr int kProbes = 20;
// The share of the distance beyond the clearance by which the motion check's distances may fall
// short of the exact ones.
inline constexpr double kDistanceTolerance = 0.2;
// Work of a sample beyond its distance questions (the models, the arm pairs), in the units of the
// budget: points looked at.
inline constexpr std::size_t kSampleWork = 64;

// The validity test and the sound motion check with the robot's own shapes (ArmShapes::kRobot):
// what ArmConfigurationValid, ArmConfigurationClearance and ArmsMotionClear do for them.
bool RobotConfigurationValid(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                             ValidityProblem* problem);
double RobotConfigurationClearance(bool leftArm, const double q[6], const double* other,
                                   const ArmSurroundings& around, double cap);
// How far (mm) the arm at q is from being valid, with the robot's shapes, as a search can climb
// it: when it is not valid, the sum over its bodies of how deep each reaches into what it must
// keep clear of (its nearest obstacle point measured from the body's axis, so that a body deep
// in a cloud of points counts more than one that grazes it; the fixed parts; the other arm), as
// a negative number; when it is valid, its clearance up to `cap`, as RobotConfigurationClearance.
double RobotConfigurationDepth(bool leftArm, const double q[6], const double* other, const ArmSurroundings& around,
                               double cap);
bool RobotMotionClear(const ArmsMotion& motion, const ArmSurroundings& around, ValidityProblem* problem,
                      std::size_t maxSamples, std::size_t maxWork);

// Whether the arm's bodies at q keep clear of the boxes the world puts around the obstacle points
// (robot's shapes, no clearance nor margin): an arm held where it stands must not touch the scene.
bool RobotArmClearOfObstacles(bool leftArm, const double q[6], const ArmSurroundings& around,
                              ValidityProblem* problem);

// The two arms' bodies against each other at the given configurations (robot's shapes): true when
// they keep their gap; otherwise `problem` (kArms) says which bodies.
bool RobotArmsValid(const double left[6], const double right[6], const ArmSurroundings& around,
                    ValidityProblem* problem);
