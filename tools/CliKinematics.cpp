#include "Cli.h"

#include "ArmCollisionModel.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Reads argv[first..first+count) as finite numbers; on failure reports and returns false with
// the exit code in status.
bool ParseNumbers(const char* subcommand, char** argv, int first, int count, double* out,
                  int& status) {
  for (int i = 0; i < count; ++i) {
    const char* text = argv[first + i];
    if (std::strncmp(text, "--", 2) == 0) {
      status = UsageError(subcommand, std::string("unknown option '") + text + "'");
      return false;
    }
    if (!ParseDouble(text, out[i]) || !std::isfinite(out[i])) {
      status = UsageError(subcommand, std::string("malformed number '") + text + "'");
      return false;
    }
  }
  return true;
}

bool ParseArmArgument(const char* subcommand, const char* text, bool& left, int& status) {
  if (ParseArm(text, left)) return true;
  status = UsageError(subcommand, std::string("unknown arm '") + text + "'");
  return false;
}

// Single-precision copies for the kinematics, which take float angles and goals.
bool ToFloats(const char* subcommand, const double* in, int count, float* out, int& status) {
  for (int i = 0; i < count; ++i) {
    if (!(std::fabs(in[i]) <= std::numeric_limits<float>::max())) {
      status = UsageError(subcommand, "number out of range");
      return false;
    }
    out[i] = static_cast<float>(in[i]);
  }
  return true;
}

void PrintSix(const float v[6]) {
  std::printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

int CliFk(int argc, char** argv) {
  if (argc != 8) return UsageError("fk", argc < 8 ? "missing argument" : "too many arguments");
  int status = 0;
  bool left = true;
  double angles[6];
  float q[6];
  if (!ParseArmArgument("fk", argv[1], left, status) ||
      !ParseNumbers("fk", argv, 2, 6, angles, status) || !ToFloats("fk", angles, 6, q, status))
    return status;
  float pose[6];
  HandPoseInRobotFrame(left, q, pose);
  PrintSix(pose);
  return 0;
}

int CliIk(int argc, char** argv) {
  if (argc != 5 && argc != 8)
    return UsageError("ik", argc < 5 ? "missing argument" : "expected X Y Z or X Y Z ROLL PITCH YAW");
  int status = 0;
  bool left = true;
  double values[6] = {};
  float goal[6];
  const int count = argc - 2;
  if (!ParseArmArgument("ik", argv[1], left, status) ||
      !ParseNumbers("ik", argv, 2, count, values, status) ||
      !ToFloats("ik", values, 6, goal, status))
    return status;
  float q[6];
  GoalCheck check;
  if (!CheckedGoalToJoints(left, goal, q, check)) {
    std::fprintf(stderr, "no solution\n");
    return 1;
  }
  PrintSix(q);
  // The answer stands as the Moves take it; that its hand misses the goal is said beside it.
  if (check.Misses())
    std::fprintf(stderr, "kelvara-cli: this answer misses the goal by %.1f mm: %s\n", check.missMm, check.why.c_str());
  return 0;
}

int CliCollide(int argc, char** argv) {
  if (argc != 11) return UsageError("collide", argc < 11 ? "missing argument" : "too many arguments");
  int status = 0;
  bool left = true;
  double values[9];
  if (!ParseArmArgument("collide", argv[1], left, status) ||
      !ParseNumbers("collide", argv, 2, 9, values, status))
    return status;
  const int segment = CArmCollisionModel::CollidingSegment(values, values + 6, left);
  if (segment == 0) std::printf("free\n");
  else std::printf("hit %d\n", segment);
  return 0;
}
