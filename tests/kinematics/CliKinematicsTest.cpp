/*
 * Runs the command line tool's fk, ik and collide commands inside the test process through RunCli
 * and checks the exit status, standard output and standard error it returns. For fk and ik the
 * expected text comes from calling the kinematics functions directly and printing the result with
 * Format, so tool and library must agree to the last printed digit. Listed branches are instead
 * fed back through fk to see that the hand arrives at the goal. The macro has to be defined before
 * CliRunners.h is included, or the header would not see it.
 */
#define KELVARA_CLI_IN_PROCESS
#include "CliRunners.h"

#include "ForwardKinematics.h"
#include "InverseKinematics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include <cstdio>
#include <string>
#include <vector>

namespace {


// Nine significant digits tell any two different floats apart, so equal text means equal values. A
// float takes at most 15 characters in this format, so six of them with separators fit well within
// the buffer.
std::string Format(const float v[6]) {
  char line[256];
  std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %.9g\n", v[0], v[1], v[2], v[3], v[4],
                v[5]);
  return line;
}

TEST(CliKinematics, FkPrintsTheHandPoseAsTheInformationBoxes) {
  const float q[6] = {0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f};
  float pose[6];
  HandPoseInRobotFrame(false, q, pose);
  const CliResult r = RunCli({"fk", "right", "0.1", "-0.2", "0.3", "0.4", "-0.5", "0.6"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Format(pose));
  EXPECT_EQ(r.err, "");
  // The first 26 characters hold just the position; the angles after it are not compared here.
  // 502.8 has no exact float, hence 502.799988.
  EXPECT_EQ(RunCli({"fk", "left", "0", "0", "0", "0", "0", "0"}).out.substr(0, 26),
            "502.799988 174.100006 751 ");
}

TEST(CliKinematics, IkTakesDegreesAndReportsFailure) {
  float goal[6] = {500, 300, 1000, 0, 0, 0}, q[6];
  ASSERT_TRUE(LeftGoalToJoints(q, goal));
  // Only the position is passed. Matching the joints found for a goal with three zero angles shows
  // that omitted angles count as zero.
  CliResult r = RunCli({"ik", "left", "500", "300", "1000"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Format(q));

  float goal2[6] = {502.8f, 174.1f, 751, -45, 90, 45};
  ASSERT_TRUE(LeftGoalToJoints(q, goal2));
  r = RunCli({"ik", "left", "502.8", "174.1", "751", "-45", "90", "45"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Format(q));

  // An unreachable goal is not a usage error: the status is 1 rather than 64, and nothing goes to
  // standard output that a script could take for joints.
  r = RunCli({"ik", "right", "1102.8", "-174.1", "1187"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no solution\n");
}

// An answer whose hand misses the goal stands as the Moves take it, and stderr says so.
TEST(CliKinematics, IkSaysWhenItsAnswerMissesTheGoal) {
  float goal[6] = {254, -140, 1330, 0, 0, 0}, q[6];
  // The solver reports success although the hand ends up off the goal, so the tool keeps status 0
  // and prints the joints; only standard error tells of the miss.
  ASSERT_TRUE(RightGoalToJoints(q, goal));
  const CliResult r = RunCli({"ik", "right", "254", "-140", "1330"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Format(q));
  EXPECT_EQ(r.err,
            "kelvara-cli: this answer misses the goal by 27.3 mm: the goal lies 22.3 mm outside the arm's reach (too "
            "near joint 1's axis)\n");
}

// --all: every branch, each one's hand on the goal; none out of reach; the option anywhere.
TEST(CliKinematics, IkAllPrintsEveryBranch) {
  const CliResult r = RunCli({"ik", "left", "650", "100", "850", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    int branch = -1;
    double q[6];
    ASSERT_EQ(std::sscanf(line.c_str(), "branch %d %lf %lf %lf %lf %lf %lf", &branch, &q[0], &q[1], &q[2], &q[3], &q[4],
                          &q[5]),
              7)
        << line;
    // Branch numbers must start at 0 and rise by one per line, and count ends up as the number of
    // lines.
    EXPECT_EQ(branch, count++);
    // std::to_string keeps six decimals, so the joints are rounded once more here; the tolerance
    // of 0.01 on the position has to absorb that.
    const CliResult fk = RunCli({"fk", "left", std::to_string(q[0]), std::to_string(q[1]), std::to_string(q[2]),
                                 std::to_string(q[3]), std::to_string(q[4]), std::to_string(q[5])});
    double pose[6];
    ASSERT_EQ(std::sscanf(fk.out.c_str(), "%lf %lf %lf %lf %lf %lf", &pose[0], &pose[1], &pose[2], &pose[3], &pose[4],
                          &pose[5]),
              6);
    EXPECT_NEAR(pose[0], 650, 0.01);
    EXPECT_NEAR(pose[1], 100, 0.01);
    EXPECT_NEAR(pose[2], 850, 0.01);
  }
  EXPECT_EQ(count, 8);
  EXPECT_EQ(RunCli({"ik", "--all", "left", "650", "100", "850"}).out, r.out);
  const CliResult far = RunCli({"ik", "left", "5000", "0", "0", "--all"});
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.err, "no solution\n");
  // The option does not loosen the number count: two coordinates remain a usage error.
  EXPECT_EQ(RunCli({"ik", "left", "1", "2", "--all"}).status, 64);
}

TEST(CliKinematics, CollideNamesTheSegment) {
  const std::vector<std::string> zero = {"0", "0", "0", "0", "0", "0"};
  // Builds the argument order the command expects: arm, six joint angles, then the point.
  auto collide = [&](const char* arm, const char* x, const char* y, const char* z) {
    std::vector<std::string> args = {"collide", arm};
    args.insert(args.end(), zero.begin(), zero.end());
    args.insert(args.end(), {x, y, z});
    return RunCli(args);
  };
  EXPECT_EQ(collide("left", "522.8", "174.1", "765").out, "hit 5\n");
  EXPECT_EQ(collide("left", "522.8", "174.1", "1050").out, "hit 2\n");
  // The same point hits segment 5 of the left arm above. A free point also exits with 0, so
  // callers must read the output to learn the answer.
  const CliResult free = collide("right", "522.8", "174.1", "765");
  EXPECT_EQ(free.out, "free\n");
  EXPECT_EQ(free.status, 0);

  // A point on segment 5's axis, 85 mm along it, whose cosine rounds above 1.
  EXPECT_EQ(RunCli({"collide", "left", "1.5983500054156474", "2.823042716513176", "-2.4038569681406541",
                    "2.4624631136099087", "-2.2539572433454675", "-2.7954321295517022", "76.551351835589031",
                    "-304.52422653222095", "1091.4043682563258"})
                .out,
            "hit 5\n");
}

TEST(CliKinematics, MalformedInputExits64) {
  // Apart from the wrong counts and names, these entries show that a number must fill its whole
  // argument, without blanks or trailing characters, and be finite as a float: 1e39 is a valid
  // double but exceeds the float maximum of about 3.4e38. For ik, two or four numbers are refused,
  // while three and six are accepted above.
  const std::vector<std::vector<std::string>> bad = {
      {"fk", "left", "0", "0", "0", "0", "0", "1x"},
      {"fk", "left", "0", "0", "0", "0", "0", ""},
      {"fk", "left", "0", "0", "0", "0", "0", " 1"},
      {"fk", "left", "0", "0", "0", "0", "0", "nan"},
      {"fk", "left", "0", "0", "0", "0", "0", "1e39"},
      {"fk", "left", "0", "0", "0", "0", "0"},
      {"fk", "left", "0", "0", "0", "0", "0", "0", "0"},
      {"fk", "middle", "0", "0", "0", "0", "0", "0"},
      {"ik", "left", "500", "300"},
      {"ik", "left", "500", "300", "1000", "0"},
      {"ik", "left", "500", "300", "1000", "--fast"},
      {"ik", "right", "500", "-300", "1,000"},
      {"collide", "left", "0", "0", "0", "0", "0", "0", "1", "2", "0x"},
      {"collide", "left", "0", "0", "0", "0", "0", "0", "1", "2"},
  };
  for (const auto& args : bad) {
    const CliResult r = RunCli(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.status, kExitUsage) << joined;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << joined;
  }
  // Asking for help succeeds even though the arm and the numbers are absent.
  EXPECT_EQ(RunCli({"fk", "--help"}).status, 0);
}

}  // namespace
