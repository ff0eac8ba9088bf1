/*
 * Turns the goal options of one arm into an ArmGoal in three steps. ReadGoalOption is called for
 * each argument and collects flags and values, GoalOptionsFit then refuses combinations that
 * contradict each other, and GoalFromOptions derives the kind of goal from the flags. The last
 * step relies on the second having passed.
 */
#include "CliGoal.h"

#include "Cli.h"

#include <cmath>

namespace {

// Takes 3 or 6 values, the two counts its message knows. Degrees are limited to 1e6 and joint
// angles to 3.4e38, just under the largest float; i advances only on success.
bool Values(int argc, char** argv, int& i, int count, double* out, bool angle, std::string& error) {
  const std::string option = argv[i];
  if (i + count >= argc) {
    error = option + (count == 3 ? " needs three angles" : " needs six angles");
    return false;
  }
  for (int k = 0; k < count; ++k) {
    const char* text = argv[i + 1 + k];
    if (!ParseDouble(text, out[k]) || !std::isfinite(out[k]) || std::fabs(out[k]) > (angle ? 1e6 : 3.4e38)) {
      error = option + ": bad angle " + text;
      return false;
    }
  }
  i += count;
  return true;
}

}  // namespace

bool ReadGoalOption(int argc, char** argv, int& i, const std::string& prefix, GoalOptions& o, std::string& error) {
  const std::string arg = argv[i];
  const auto is = [&](const char* name) { return arg == "--" + prefix + name; };
  // Success is judged by error being empty, so the caller must pass an empty error for each
  // argument.
  const auto once = [&](bool& given) {
    if (given) error = arg + " given twice";
    given = true;
    return error.empty();
  };
  if (is("rpy")) {
    // True means only that the option was recognised; a failure travels in error, which the caller
    // must look at.
    if (!once(o.rpy)) return true;
    double degrees[3];
    if (!Values(argc, argv, i, 3, degrees, true, error)) return true;
    for (int k = 0; k < 3; ++k) o.goal.rpy[k] = degrees[k] * std::acos(-1.0) / 180.0;
    o.goal.rpyGiven = true;
  } else if (is("free-axis")) {
    once(o.freeAxis);
  } else if (is("any-orientation")) {
    once(o.anyOrientation);
  } else if (is("line")) {
    once(o.line);
  } else if (is("to")) {
    if (!once(o.to)) return true;
    Values(argc, argv, i, 6, o.goal.joints.data(), false, error);
  } else {
    return false;
  }
  return true;
}

bool GoalOptionsFit(const GoalOptions& o, const std::string& prefix, std::string& error) {
  const std::string p = "--" + prefix;
  // --rpy and --free-axis are the one pair of hand options that passes all three tests together.
  if (o.to && (o.rpy || o.freeAxis || o.anyOrientation || o.line)) {
    error = p + "to is a joint goal: it takes no hand options";
    return false;
  }
  if (o.line && (o.rpy || o.freeAxis || o.anyOrientation)) {
    error = p + "line keeps the hand's orientation: it takes no " + p + "rpy, " + p + "free-axis or " + p +
            "any-orientation";
    return false;
  }
  if (o.anyOrientation && (o.rpy || o.freeAxis)) {
    error = p + "any-orientation frees the whole orientation: it takes no " + p + "rpy or " + p + "free-axis";
    return false;
  }
  return true;
}

ArmGoal GoalFromOptions(const GoalOptions& o, const double position[3]) {
  ArmGoal goal = o.goal;
  if (o.to) {
    goal.kind = ArmGoal::Kind::kJoints;
    return goal;
  }
  for (int k = 0; k < 3; ++k) goal.position[k] = position[k];
  goal.kind = o.line ? ArmGoal::Kind::kLine : ArmGoal::Kind::kHand;
  // The whole orientation wins over the axis if both flags are set. After GoalOptionsFit a line
  // has neither, so it ends with kNone.
  goal.free = o.anyOrientation ? ArmGoal::Free::kOrientation
              : o.freeAxis     ? ArmGoal::Free::kAxis
                               : ArmGoal::Free::kNone;
  return goal;
}
