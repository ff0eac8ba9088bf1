#include "LeftMovePlan.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

CliResult RunCli(const std::string& args) {
  // CTest runs tests in parallel: one error file per process.
  const std::string errFile =
      testing::TempDir() + "kelvara_cli_planning_err_" + std::to_string(getpid()) + ".txt";
  const std::string command = std::string(KELVARA_CLI) + " " + args + " 2>" + errFile;
  CliResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
  return result;
}

TEST(CliRandom, PrintsWordsOrUnitValues) {
  CliResult r = RunCli("random 1234 3");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "3440181298\n1564997079\n1510669302\n");

  r = RunCli("random 1234");
  EXPECT_EQ(r.exitCode, 0);
  InitRandom(1234);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::to_string(NextRandom32()) + "\n";
  EXPECT_EQ(r.out, expected);

  r = RunCli("random 1234 2 --unit");
  EXPECT_EQ(r.exitCode, 0);
  char line[64];
  std::snprintf(line, sizeof line, "%.17g\n%.17g\n", 3440181298.0 / 4294967295.0, 1564997079.0 / 4294967295.0);
  EXPECT_EQ(r.out, line);

  EXPECT_EQ(RunCli("random 7 0").out, "");
}

TEST(CliRandom, RefusesMalformedArguments) {
  for (const char* args : {"random", "random -1", "random 4294967296", "random 12x", "random 1 two",
                           "random 1 2 3", "random 1 --bogus"}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 64) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err, "") << args;
  }
}

// The subcommand's whole stdout: the planner's own lines, then the path from
// the node next to the start down to element 0.
std::string ExpectedPlanOutput(int x, int y, int z, std::uint32_t seed) {
  CSingleConfRRT planner;
  InitRandom(seed);
  testing::internal::CaptureStdout();
  const LeftMovePlanResult result = PlanLeftMove(planner, x, y, z);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, LeftMovePlanResult::kPlanned);
  for (std::size_t i = planner.m_n_result.size(); i-- > 0;) {
    const double* a = planner.m_n_result[i].pos.m_theta;
    char line[256];
    std::snprintf(line, sizeof line, "path %zu %.17g %.17g %.17g %.17g %.17g %.17g\n", i, a[0], a[1], a[2], a[3],
                  a[4], a[5]);
    out += line;
  }
  return out;
}

TEST(CliPlan, PrintsThePlannersLinesThenThePathStartEndFirst) {
  const std::string expected = ExpectedPlanOutput(550, 250, 820, 3);
  CliResult r = RunCli("plan --seed 3 550 250 820");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.rfind("StartJoin[0] = 0.000000\n", 0), 0U);
  EXPECT_NE(r.out.find("num_of_node = 200\n"), std::string::npos);  // a search of many calls
  EXPECT_NE(r.out.find("\npath 0 "), std::string::npos);

  // Goal texts by the atoi rule, the seed anywhere among the arguments.
  r = RunCli("plan 550abc 250.9 +820 --seed 3");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(CliPlan, ExitCodesOfFailures) {
  CliResult r = RunCli("plan --seed 1 5000 0 0");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "no solution\n");
  EXPECT_EQ(r.out, "");

  r = RunCli("plan 99999999999999 -99999999999999 abc");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "no solution\n");

  // The converted goal lies outside the joint limits: Plan refuses it.
  r = RunCli("plan --seed 1 300 200 800");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "no path\n");
  EXPECT_EQ(r.out.rfind("StartJoin[0] = ", 0), 0U);

  for (const char* args : {"plan", "plan 1 2", "plan 1 2 3 4", "plan --seed", "plan --seed x 1 2 3",
                           "plan --seed 1 --seed 2 1 2 3", "plan --fast 1 2 3", "plan '' 2 3"}) {
    r = RunCli(args);
    EXPECT_EQ(r.exitCode, 64) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace
