#include "CliRunners.h"
#include "LeftMovePlan.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs kelvara-cli with `args` (shell words), in `dir` when one is given.
CliResult RunCli(const std::string& args, const std::string& dir = "") {
  return RunProgram(KELVARA_CLI, args, dir);
}

TEST(CliRandom, PrintsWordsOrUnitValues) {
  CliResult r = RunCli("random 1234 3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3440181298\n1564997079\n1510669302\n");

  r = RunCli("random 1234");
  EXPECT_EQ(r.status, 0);
  InitRandom(1234);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += std::to_string(NextRandom32()) + "\n";
  EXPECT_EQ(r.out, expected);

  r = RunCli("random 1234 2 --unit");
  EXPECT_EQ(r.status, 0);
  char line[64];
  std::snprintf(line, sizeof line, "%.17g\n%.17g\n", 3440181298.0 / 4294967295.0, 1564997079.0 / 4294967295.0);
  EXPECT_EQ(r.out, line);

  EXPECT_EQ(RunCli("random 7 0").out, "");
}

TEST(CliRandom, RefusesMalformedArguments) {
  for (const char* args : {"random", "random -1", "random 4294967296", "random 12x", "random 1 two",
                           "random 1 2 3", "random 1 --bogus"}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 64) << args;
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
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.rfind("StartJoin[0] = 0.000000\n", 0), 0U);
  EXPECT_NE(r.out.find("num_of_node = 200\n"), std::string::npos);  // a search of many calls
  EXPECT_NE(r.out.find("\npath 0 "), std::string::npos);

  // Goal texts read strictly, as run --left reads them; the seed anywhere among the arguments.
  r = RunCli("plan +550 250 820 --seed 3");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

// The planner's whole stdout for a few requests, pinned by a digest (FNV-1a, 64 bits): paths,
// the search's progress lines and, for the failed searches, the collision counters. Changes to
// the collision test or the obstacle index must leave every byte of these as it is.
TEST(CliPlan, OutputsOfSeededRequestsStayAsTheyWere) {
  struct Case {
    const char* args;
    int status;
    std::uint64_t digest;
    int lines;
  };
  const Case cases[] = {
      {"plan --seed 1 450 150 1100", 0, 0x2d3406761de47502ULL, 40},
      {"plan --seed 2 450 150 1100", 0, 0x65674d202ca00e7eULL, 41},
      {"plan --seed 3 550 250 820", 0, 0xcdf99a0a56c9ee27ULL, 48},
      {"plan --seed 1 550 250 820", 2, 0x9de786ff48cd5cb9ULL, 60},
      {"plan --seed 2 --obstacles " KELVARA_SCENE_FILE " 650 -150 850", 0, 0xd5d195e451bf37c2ULL, 106},
      {"plan --seed 5 --obstacles " KELVARA_SCENE_FILE " 450 0 1050", 0, 0x8ce50e9732c5ed15ULL, 36},
      {"plan --seed 3 --obstacles " KELVARA_SCENE_FILE " 700 -100 750", 0, 0x36c6defb952984a1ULL, 88},
      {"plan --seed 3 --obstacles " KELVARA_SCENE_FILE " 650 0 700", 2, 0xa5baf039c5123e2dULL, 60},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (const char ch : r.out) {
      digest ^= static_cast<unsigned char>(ch);
      digest *= 0x100000001b3ULL;
    }
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(digest, c.digest) << c.args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.lines) << c.args;
  }
}

TEST(CliPlan, ExitCodesOfFailures) {
  // The failure's line first, as ever, then why.
  CliResult r = RunCli("plan --seed 1 5000 0 0");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "no solution\nthe goal has no inverse kinematics solution for the left arm\n");
  EXPECT_EQ(r.out, "");

  // The converted goal lies outside the joint limits: Plan refuses it.
  r = RunCli("plan --seed 1 300 200 800");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "no path\nthe goal configuration is outside the left arm's limits: joint 2 at -121.1528\u00b0 is "
                   "outside -86..80\n");
  EXPECT_EQ(r.out.rfind("StartJoin[0] = ", 0), 0U);

  for (const char* args : {"plan", "plan 1 2", "plan 1 2 3 4", "plan --seed", "plan --seed x 1 2 3",
                           "plan --seed 1 --seed 2 1 2 3", "plan --fast 1 2 3", "plan '' 2 3"}) {
    r = RunCli(args);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

// The goal is read as run --left reads it: a text that is not an integer is a usage error
// naming it (the panel's goal edits keep their own atoi rule), in plan and run alike.
TEST(CliPlan, GoalTextsAreStrictIntegersAsInRun) {
  for (const char* goal : {"450 150 abc", "550abc 250 820", "450 150.9 1100", "99999999999999 0 1100", "450 150 ' 1100'",
                           "450 150 +-1100"}) {
    for (const std::string command : {"plan --seed 1 ", "run --left "}) {
      const CliResult r = RunCli(command + goal);
      EXPECT_EQ(r.status, 64) << command << goal;
      EXPECT_EQ(r.out, "") << command << goal;
      EXPECT_NE(r.err.find("not an integer millimetre value: '"), std::string::npos) << command << goal << r.err;
    }
  }
}

// A value that starts with "--" is a forgotten value: the option that lacks it is named, and
// nothing is planned or written. Negative numbers stay values.
TEST(CliPlan, AnOptionIsNeverTakenAsAValue) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("kelvara_cli_values_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    const char* args;
    const char* err;
  };
  const Case cases[] = {
      {"plan --seed 1 --pass-out --seed 450 150 1100", "--pass-out needs a FILE, not the option --seed"},
      {"plan --obstacles --pass-out out.txt 450 150 1100", "--obstacles needs a FILE, not the option --pass-out"},
      {"plan --seed --pass-out out.txt 450 150 1100", "--seed needs a value, not the option --pass-out"},
      {"plan --pass-out out.txt --right 1 2 3 --seed 4 5 450 150 1100", "--right needs six angles, not the option --seed"},
      {"run --left 450 --seed 1 1100", "--left needs X Y Z, not the option --seed"},
      {"run --record --pass x.txt", "--record needs a FILE, not the option --pass"},
      {"run --pass --record r.csv", "--pass needs a FILE, not the option --record"},
      {"run --step --slow", "--step needs a number of seconds in [1e-06, 1], not the option --slow"},
      {"check --obstacles --resolution 2 p.txt", "--obstacles needs a FILE, not the option --resolution"},
      {"check p.txt --clearance --resolution 2", "--clearance needs a value, not the option --resolution"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args, dir.string());
    EXPECT_EQ(r.status, 64) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_EQ(r.err.rfind(std::string("kelvara-cli: ") + c.err + " (usage: ", 0), 0U) << c.args << "\n" << r.err;
  }
  // Nothing was created, neither "--seed" nor anything else.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// The right arm's angles in a pass file are read back in single precision: beyond it they are
// a usage error, before anything is planned.
TEST(CliPlan, RightAnglesBeyondSinglePrecisionAreRefused) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("kelvara_cli_right_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const char* angle : {"1e39", "-1e39", "3.5e38", "1e308"}) {
    const CliResult r = RunCli(std::string("plan --seed 1 --pass-out p.txt --right 0 0 ") + angle + " 0 0 0 450 150 1100",
                               dir.string());
    EXPECT_EQ(r.status, 64) << angle;
    EXPECT_EQ(r.out, "") << angle;
    EXPECT_NE(r.err.find(std::string("angle out of range ") + angle), std::string::npos) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // The largest single-precision values still fit.
  const CliResult r = RunCli("plan --seed 1 --pass-out p.txt --right 0 0 3.4e38 -3.4e38 0 0 450 150 1100", dir.string());
  EXPECT_EQ(r.status, 0) << r.err;
  std::filesystem::remove_all(dir);
}

// A directory of this process's own for obstacle, pass and run files.
class ScratchDir {
 public:
  ScratchDir() : m_path(std::filesystem::path(testing::TempDir()) / ("kelvara_cli_scene_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name, const std::string& text) const {
    const std::string path = (m_path / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Path(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A bad obstacle file is refused before anything is planned or written.
TEST(CliPlanScene, BadObstacleFilesAreRefusedWithFileAndLine) {
  const ScratchDir dir;
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"letters.xyz", "100 200 300\nabc def ghi\n", ":2: expected three numbers"},
      {"two.xyz", "# scene\n100 200\n", ":2: expected three numbers"},
      {"nan.xyz", "100 200 300\n1 2 3\nNaN 0 0\n", ":3: not a finite number"},
  };
  const std::string passOut = dir.Path("never.txt");
  for (const Case& c : cases) {
    const std::string file = dir.File(c.name, c.text);
    const CliResult r = RunCli("plan --seed 1 --obstacles " + file + " --pass-out " + passOut + " 450 150 1100");
    EXPECT_EQ(r.status, 64) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, file + c.error + "\n") << c.name;
  }
  const std::string directory = dir.Path("");
  CliResult r = RunCli("plan --obstacles " + directory + " --pass-out " + passOut + " 450 150 1100");
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, directory + ": not a regular file\n");
  EXPECT_FALSE(std::filesystem::exists(passOut));

  for (const char* args : {"plan --obstacles", "plan --obstacles '' 1 2 3", "plan --obstacles a --obstacles b 1 2 3",
                           "plan --pass-out", "plan --right 1 2 3 4 5 6 450 150 1100",
                           "plan --pass-out p --right 1 2 3 4 5 450 150 1100",
                           "plan --pass-out p --right 1 2 3 nan 5 6 450 150 1100"}) {
    r = RunCli(args, directory);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("p")));
}

// An empty scene is free space: a goal the built-in set blocks is planned.
TEST(CliPlanScene, AnEmptyFileIsFreeSpace) {
  const ScratchDir dir;
  EXPECT_EQ(RunCli("plan --seed 1 550 250 820").status, 2);
  const CliResult r = RunCli("plan --seed 1 --obstacles " + dir.File("empty.xyz", "") + " 550 250 820");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\npath 0 "), std::string::npos);
}

// The pass file holds the start configuration, then the path in the order it
// is printed, in radians; the right arm at its Start target or --right.
TEST(CliPlanScene, PassOutHoldsTheStartThenThePath) {
  const ScratchDir dir;
  const std::string passOut = dir.Path("path.txt");
  CliResult r = RunCli("plan --seed 2 --obstacles " KELVARA_SCENE_FILE " --pass-out " + passOut + " 650 -150 850");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<double>> path;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("path ", 0) != 0) continue;
    std::vector<double> a(7);
    ASSERT_EQ(std::sscanf(line.c_str(), "path %lf %lf %lf %lf %lf %lf %lf", &a[0], &a[1], &a[2], &a[3], &a[4],
                          &a[5], &a[6]), 7);
    path.push_back(a);
  }
  const std::vector<std::string> lines = Lines(ReadAll(passOut));
  ASSERT_EQ(lines.size(), path.size() + 1);
  const double pi = std::acos(-1.0);
  EXPECT_EQ(lines[0], "Left:0,-1.48352986,4.27605667,0,-0.102974426,-1.55334303,"
                      "Right:3.14159265,-2.16420827,-0.593411946,0,0,0");
  for (std::size_t i = 0; i < path.size(); ++i) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "Left:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,", path[i][1] * pi / 180,
                  path[i][2] * pi / 180, path[i][3] * pi / 180, path[i][4] * pi / 180, path[i][5] * pi / 180,
                  path[i][6] * pi / 180);
    EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find("Right:")), expected) << "line " << i + 2;
  }
  // Around the first box: far longer than the straight path of free space.
  EXPECT_GT(path.size(), 40U);

  r = RunCli("plan --seed 2 --pass-out " + passOut + " --right 3 -2 -0.5 0.25 1e-3 -0 450 150 1100");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> replaced = Lines(ReadAll(passOut));
  ASSERT_GT(replaced.size(), 2U);
  for (const std::string& line : replaced)
    EXPECT_EQ(line.substr(line.find("Right:")), "Right:3,-2,-0.5,0.25,0.001,-0") << line;

  // A failed plan, or an unwritable place, leaves the file as it was.
  const std::string before = ReadAll(passOut);
  EXPECT_EQ(RunCli("plan --seed 1 --pass-out " + passOut + " 550 250 820").status, 2);
  EXPECT_EQ(RunCli("plan --seed 1 --pass-out " + passOut + " 5000 0 0").status, 1);
  EXPECT_EQ(ReadAll(passOut), before);
  r = RunCli("plan --seed 2 --pass-out " + dir.Path("missing/path.txt") + " 450 150 1100");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write " + dir.Path("missing/path.txt") + ": No such file or directory"),
            std::string::npos);
  r = RunCli("plan --seed 2 --pass-out " + dir.Path("") + " 450 150 1100");
  EXPECT_EQ(r.status, 64);
  // Nothing but the pass file and the obstacle files: no temporary is left.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
    EXPECT_EQ(entry.path().filename().string(), "path.txt");
}

// What is at the pass file's path is replaced only when it is a plain file of its own: other
// targets are refused before anything is planned (exit 64) and stay exactly as they were.
TEST(CliPlanScene, PassOutRefusesTargetsItWouldDamage) {
  const ScratchDir dir;
  const std::string scene = dir.File("scene.xyz", "1000 1000 1000\n");
  const std::string target = dir.File("target.txt", "old\n");
  ASSERT_EQ(::symlink("target.txt", dir.Path("link.txt").c_str()), 0);
  const std::string shared = dir.File("shared.txt", "shared\n");
  ASSERT_EQ(::link(shared.c_str(), dir.Path("shared-too.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.Path("sub"));
  struct Case {
    std::string path;
    std::string why;
  };
  std::vector<Case> cases = {
      {dir.Path("link.txt"), "is a symbolic link"},
      {shared, "has 2 hard links (a new file would split them)"},
      {dir.Path("fifo"), "not a regular file"},
      {dir.Path("sub"), "is a directory"},
      // The obstacle file of the same command, by another name.
      {dir.Path("sub/../scene.xyz"), "is a file this command reads"},
  };
  // A device, as /dev/null is one (creating one takes root).
  if (::mknod(dir.Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.push_back({dir.Path("null"), "not a regular file"});
  for (const Case& c : cases) {
    const CliResult r =
        RunCli("plan --seed 1 --obstacles " + scene + " --pass-out " + c.path + " 450 150 1100");
    EXPECT_EQ(r.status, 64) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(r.err.rfind("kelvara-cli: cannot write " + c.path + ": " + c.why + " (usage: ", 0), 0U) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.txt")));
  EXPECT_EQ(ReadAll(target), "old\n");
  EXPECT_EQ(ReadAll(dir.Path("shared-too.txt")), "shared\n");
  EXPECT_EQ(std::filesystem::hard_link_count(shared), 2U);
  EXPECT_EQ(std::filesystem::status(dir.Path("fifo")).type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(ReadAll(scene), "1000 1000 1000\n");
  if (std::filesystem::exists(dir.Path("null"))) {
    EXPECT_EQ(std::filesystem::status(dir.Path("null")).type(), std::filesystem::file_type::character);
  }

  // A plain file is replaced and keeps its permission bits.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(RunCli("plan --seed 1 --pass-out " + target + " 450 150 1100").status, 0);
  EXPECT_EQ(ReadAll(target).rfind("Left:0,-1.48352986,", 0), 0U);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640U);
}

// A write that fails half way (here: the file size limit, as a full disk would) leaves the old
// file whole and no temporary file beside it.
TEST(CliPlanScene, AFailedWriteLeavesTheOldFile) {
  const ScratchDir dir;
  const std::string target = dir.File("path.txt", "old\n");
  // 512 bytes at most per file; the pass file is longer. The signal is ignored, so the write fails.
  const CliResult r = RunProgram("ulimit -f 1; trap '' XFSZ; exec " KELVARA_CLI,
                                 "plan --seed 1 --pass-out path.txt 450 150 1100", dir.Path(""));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvara-cli: cannot write path.txt: File too large\n");
  EXPECT_EQ(ReadAll(target), "old\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
    EXPECT_EQ(entry.path().filename().string(), "path.txt");
}

// The saved path played by the simulator: the left arm ends on its last element.
TEST(CliPlanScene, PassOutPlaysToTheLastElement) {
  const ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(KELVARA_DATA_DIR) / "RobotParam.txt", dir.Path("RobotParam.txt"));
  std::filesystem::copy_file(std::filesystem::path(KELVARA_DATA_DIR) / "depth1.txt", dir.Path("depth1.txt"));
  const std::string passOut = dir.Path("path.txt");
  const CliResult plan = RunCli("plan --seed 1 --obstacles " KELVARA_SCENE_FILE " --pass-out " + passOut + " 450 0 1050");
  ASSERT_EQ(plan.status, 0) << plan.err;
  const std::vector<std::string> pass = Lines(ReadAll(passOut));
  ASSERT_FALSE(pass.empty());
  double last[6];
  ASSERT_EQ(std::sscanf(pass.back().c_str(), "Left:%lf,%lf,%lf,%lf,%lf,%lf,", &last[0], &last[1], &last[2], &last[3],
                        &last[4], &last[5]), 6);

  const CliResult run = RunCli("run --pass path.txt", dir.Path(""));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "ready");
  std::string joints;
  for (const std::string& line : lines)
    if (line.rfind("joints L ", 0) == 0) joints = line;
  double left[6];
  ASSERT_EQ(std::sscanf(joints.c_str(), "joints L %lf %lf %lf %lf %lf %lf", &left[0], &left[1], &left[2], &left[3],
                        &left[4], &left[5]), 6) << joints;
  // The readings are hinge angles, within ±180 degrees; the planner's joint 3
  // goes up to 250.
  const double pi = std::acos(-1.0);
  for (int j = 0; j < 6; ++j)
    EXPECT_NEAR(std::remainder(left[j] - last[j] * 180 / pi, 360.0), 0.0, 1.5) << "joint " << j + 1 << ": " << joints;
}

}  // namespace
