#pragma once

#include "GoalMotion.h"

#include <string>

// The goal forms of `motion` and `run --move`, read from the options of one arm: `--rpy R P Y`
// (degrees, as fk, records and the information boxes print a pose), `--free-axis`,
// `--any-orientation`, `--to A1 ... A6` (radians), `--line`. With a prefix ("left-", "right-")
// the options are that arm's in a motion of both arms (`--left-rpy`, `--right-to`).
struct GoalOptions {
  bool rpy = false, freeAxis = false, anyOrientation = false, to = false, line = false;
  ArmGoal goal;
};

// When argv[i] is one of the goal options with `prefix`, reads it (advancing i past its values)
// and returns true; `error` is then set when it is malformed or given twice. False when argv[i]
// is not a goal option.
bool ReadGoalOption(int argc, char** argv, int& i, const std::string& prefix, GoalOptions& options,
                    std::string& error);
// Whether the options fit together (--to with nothing else; --line without the orientation
// options; one of --rpy, --free-axis' rotation, --any-orientation): an error naming them when
// not. `prefix` as above.
bool GoalOptionsFit(const GoalOptions& options, const std::string& prefix, std::string& error);
// The goal, given the hand point (ignored for --to), with its kind from the options.
ArmGoal GoalFromOptions(const GoalOptions& options, const double position[3]);
