#define KELVARA_CLI_IN_PROCESS
#include "CliRunners.h"

#include "ArmCollisionModel.h"
#include "PassCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {


// A file of its own in the test's temporary directory, removed with the object.
struct TempPath {
  std::string path;
  explicit TempPath(const std::string& name)
      : path(testing::TempDir() + "kelvara_check_" + std::to_string(getpid()) + "_" + name) {}
  ~TempPath() { std::remove(path.c_str()); }
  void Write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
};

// The left Move's start and the right arm's Start posture (radians), then the left arm's joint
// 5 turned to -70 degrees, into an obstacle point.
const std::string kClean =
    "Left:0,-1.48352986,4.27605667,0,-0.102974426,-1.55334303,"
    "Right:3.14159265,-2.16420827,-0.593411946,0,0,0\n";
const std::string kInside =
    "Left:0,-1.48352986,4.27605667,0,-1.22173048,-1.55334303,"
    "Right:3.14159265,-2.16420827,-0.593411946,0,0,0\n";

TEST(CliCheck, PrintsTheFindingsAndTheCountAndExitsByThem) {
  TempPath clean("clean.txt"), bad("bad.txt");
  clean.Write(kClean + kClean);
  bad.Write(kClean + kInside);

  CliResult r = RunCli({"check", "--model", "planner", clean.path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "checked 2 lines: 0 problems\n");
  EXPECT_EQ(r.err, "");

  // The same lines as the library's, in its order.
  std::vector<PassCheckFinding> findings;
  PassCheckSummary summary;
  PassCheckOptions planner;
  planner.shapes = ArmShapes::kPlanner;
  ASSERT_TRUE(CheckPassFile(bad.path, planner, findings, summary));
  ASSERT_EQ(findings.size(), 2u);
  std::string expected;
  for (const PassCheckFinding& f : findings) expected += FormatPassCheckFinding(f) + "\n";
  expected += "checked 2 lines: 2 problems\n";
  r = RunCli({"check", bad.path, "--model", "planner"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");

  // Options before or after the file; a coarse sampling does not hide the motion's hit, which
  // the proof finds; a clearance of 250 mm catches the arms' start gap of about 207.
  r = RunCli({"check", "--resolution", "90", bad.path, "--clearance", "250", "--model", "planner"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("left arm hits obstacle point"), std::string::npos);
  EXPECT_NE(r.out.find("on the way from line 1"), std::string::npos);
  EXPECT_NE(r.out.find("line 1: the arms come within 206.8 mm of each other at the waypoint\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("line 2: left arm hits obstacle point 90 100 1200 with segment 5 at the waypoint\n"),
            std::string::npos);

  r = RunCli({"check", clean.path, "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: kelvara-cli check PASSFILE", 0), 0u);
}

TEST(CliCheck, PassFileThatCannotBeReadIsExitOne) {
  TempPath fifo("fifo"), missing("missing.txt");
  ASSERT_EQ(mkfifo(fifo.path.c_str(), 0600), 0);
  const struct {
    std::string path, why;
  } cases[] = {
      {missing.path, "No such file or directory"},
      {testing::TempDir(), "not a regular file"},  // a directory
      {fifo.path, "not a regular file"},           // refused without waiting for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult r = RunCli({"check", c.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kelvara-cli: cannot open " + c.path + ": " + c.why + "\n");
  }
}

TEST(CliCheck, UsageErrorsAreExit64) {
  TempPath clean("clean.txt");
  clean.Write(kClean);
  const std::string& f = clean.path;
  const std::vector<std::vector<std::string>> cases = {
      {"check"},
      {"check", f, f},
      {"check", f, "--obstacles"},
      {"check", f, "--bogus"},
      {"check", f, "--resolution"},
      {"check", f, "--resolution", "0"},
      {"check", f, "--resolution", "0.0009"},
      {"check", f, "--resolution", "-1"},
      {"check", f, "--resolution", "nan"},
      {"check", f, "--resolution", "inf"},
      {"check", f, "--resolution", "1x"},
      {"check", f, "--resolution", " 1"},
      {"check", f, "--resolution", "1", "--resolution", "2"},
      {"check", f, "--clearance", "-0.5"},
      {"check", f, "--clearance", "1e999"},
      {"check", f, "--clearance", ""},
      {"check", f, "--model"},
      {"check", f, "--model", "cylinders"},
      {"check", f, "--model", "robot", "--model", "robot"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kelvara-cli: ", 0), 0u);
    EXPECT_NE(r.err.find("usage: kelvara-cli check PASSFILE"), std::string::npos);
  }
  // The limits themselves are accepted.
  EXPECT_EQ(RunCli({"check", f, "--resolution", "0.001", "--clearance", "0"}).status, 0);
}

}  // namespace

// With --obstacles the file's points stand for the built-in ones: a point put
// inside the left arm's hand cylinder at the clean waypoint is found there,
// and an empty scene is free.
TEST(CliCheck, ObstaclesFromAFile) {
  TempPath clean("clean.txt"), scene("scene.xyz"), empty("empty.xyz");
  clean.Write(kClean);
  CArmCollisionModel model;
  const double q[6] = {0, -1.48352986, 4.27605667, 0, -0.102974426, -1.55334303};
  model.SetJointAngles(q);
  const CArmCollisionModel::CylinderGeometry hand = model.CylinderAt(0, true);
  double p[3];
  for (int i = 0; i < 3; ++i) p[i] = hand.start[i] + hand.unit[i] * hand.length / 2;
  char line[128];
  std::snprintf(line, sizeof line, "# one point\n%.3f, %.3f, %.3f\n", p[0], p[1], p[2]);
  scene.Write(line);
  empty.Write("");

  CliResult r = RunCli({"check", clean.path, "--obstacles", scene.path, "--model", "planner"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("line 1: left arm hits obstacle point ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("with segment 5 at the waypoint\n"), std::string::npos) << r.out;
  // The robot's own shapes: the point is in the left hand.
  r = RunCli({"check", clean.path, "--obstacles", scene.path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("line 1: left link ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("at the waypoint\n"), std::string::npos) << r.out;
  r = RunCli({"check", clean.path, "--obstacles", empty.path});
  EXPECT_EQ(r.status, 0) << r.out;
  r = RunCli({"check", clean.path, "--obstacles", clean.path});
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err, clean.path + ":1: expected three numbers\n");
}
