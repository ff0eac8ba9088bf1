#pragma once

#include "AtomicFile.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "PassCheck.h"

#include <string>
#include <vector>

// Writes a motion of one arm as a pass file that the playback follows safely: the joint path
// cut so that consecutive lines differ by at most one degree per joint (finer where the
// servo's way between lines would not stay clear), the other arm held at `other` on every
// line. The text as a whole passes the checker (the servo's motion between lines proved clear
// of `check.obstacles` and of the other arm) before the file is renamed into place; when no
// cut passes, nothing is written and `failure` names the checker's first finding. `lines`
// receives the number of lines written.
bool WriteMotionPassFile(const std::string& path, bool leftArm, const JointPath& motion, const JointVector& other,
                         const PassCheckOptions& check, WriteFailure* failure = nullptr,
                         const std::vector<std::string>& inputs = {}, std::size_t* lines = nullptr);

// The same for a motion of both arms (the path's nodes hold the left arm's joints, then the
// right arm's): lines at most one degree apart per joint, both arms moving.
bool WriteDualMotionPassFile(const std::string& path, const DualJointPath& motion, const PassCheckOptions& check,
                             WriteFailure* failure = nullptr, const std::vector<std::string>& inputs = {},
                             std::size_t* lines = nullptr);

// Writes a timed motion as CSV, whole or not at all (CAtomicFile): a header
// "t,A1,...,A6,V1,...,V6", then one row per sample, every `step` seconds as SampleTimedPath
// takes them, each made as it is written: time (s), the arm's joint angles (rad) and their
// speeds (rad/s), "%.9g".
bool WriteTrajectorySamples(const std::string& path, const CTimedJointPath& timed, double step,
                            WriteFailure* failure = nullptr, const std::vector<std::string>& inputs = {});
// Both arms' timed motion: "t,L1,...,L6,R1,...,R6,VL1,...,VL6,VR1,...,VR6".
bool WriteTrajectorySamples(const std::string& path, const CTimedDualPath& timed, double step,
                            WriteFailure* failure = nullptr, const std::vector<std::string>& inputs = {});
