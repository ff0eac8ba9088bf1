/*
 * Gives the arm kinematics and the arm collision test as one-shot commands: joint angles to a hand
 * pose, a hand goal to joint angles, and a posture with a point to a hit segment. Each command
 * checks its argument count first, then the arm, then the numbers, and stops at the first error
 * with a usage status. Results go to stdout and remarks to stderr, so the output can be read by a
 * program.
 */
#include "Cli.h"

#include "ArmCollisionModel.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Reads argv[first..first+count) as finite numbers; on failure reports and returns false with
// the exit code in status.
bool ParseNumbers(const char* subcommand, char** argv, int first, int count, double* out,
                  int& status) {
  for (int i = 0; i < count; ++i) {
    const char* text = argv[first + i];
    // Tested before parsing so that a mistyped option is named as one; a negative number has a
    // single dash and goes on to the parser.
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
    // Converting a double beyond the float range is undefined in C++, so the size is tested first;
    // the negated form also refuses a NaN.
    if (!(std::fabs(in[i]) <= std::numeric_limits<float>::max())) {
      status = UsageError(subcommand, "number out of range");
      return false;
    }
    out[i] = static_cast<float>(in[i]);
  }
  return true;
}

// Nine significant digits are enough to read back exactly the same float.
void PrintSix(const float v[6]) {
  std::printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

int CliFk(int argc, char** argv) {
  // The count includes the subcommand's own name: name, arm and six angles make 8.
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

// ik ARM X Y Z [ROLL PITCH YAW] --all: every branch, one line each, "branch B A1 ... A6".
int CliIkAll(int argc, char** argv) {
  int status = 0;
  bool left = true;
  // With only X Y Z given, count is 3 and the zeros stay as roll, pitch and yaw. The caller admits
  // 5 or 8 arguments, so count cannot exceed the six places.
  double values[6] = {};
  const int count = argc - 2;
  if (!ParseArmArgument("ik", argv[1], left, status) || !ParseNumbers("ik", argv, 2, count, values, status))
    return status;
  if (const std::string problem = GoalValuesProblem(values); !problem.empty()) return UsageError("ik", problem);
  const double rad = std::acos(-1.0) / 180.0;
  IkSolution solutions[kIkBranches];
  // The position is passed on as given, while the three angles are converted from degrees to
  // radians for the rotation.
  const int n = HandPoseSolutions(left, values, IkGoalRotation(values[3] * rad, values[4] * rad, values[5] * rad),
                                  solutions);
  if (n == 0) {
    std::fprintf(stderr, "no solution\n");
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    const double* q = solutions[i].q;
    std::printf("branch %d %.9g %.9g %.9g %.9g %.9g %.9g\n", solutions[i].branch, q[0], q[1], q[2], q[3], q[4], q[5]);
  }
  return 0;
}

int CliIk(int argc, char** argv) {
  // --all, anywhere: every branch of the goal.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") != 0) continue;
    // The copy holds the argument pointers without the first --all, so the usual counts of 5 and 8
    // apply. A second --all stays in the list and is refused later as an arm or a number.
    std::vector<char*> rest(argv, argv + argc);
    rest.erase(rest.begin() + i);
    if (rest.size() != 5 && rest.size() != 8)
      return UsageError("ik", rest.size() < 5 ? "missing argument" : "expected X Y Z or X Y Z ROLL PITCH YAW");
    return CliIkAll(static_cast<int>(rest.size()), rest.data());
  }
  if (argc != 5 && argc != 8)
    return UsageError("ik", argc < 5 ? "missing argument" : "expected X Y Z or X Y Z ROLL PITCH YAW");
  int status = 0;
  bool left = true;
  double values[6] = {};
  float goal[6];
  const int count = argc - 2;
  if (!ParseArmArgument("ik", argv[1], left, status) ||
      !ParseNumbers("ik", argv, 2, count, values, status))
    return status;
  // The values are tested as doubles before they are narrowed to float below.
  if (const std::string problem = GoalValuesProblem(values); !problem.empty()) return UsageError("ik", problem);
  for (int k = 0; k < 6; ++k) goal[k] = static_cast<float>(values[k]);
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
  // The first six of the nine numbers go in as one array and the last three as another. Segment 0
  // means no hit; a hit also ends with exit code 0, so a script has to read the printed word.
  const int segment = CArmCollisionModel::CollidingSegment(values, values + 6, left);
  if (segment == 0) std::printf("free\n");
  else std::printf("hit %d\n", segment);
  return 0;
}
