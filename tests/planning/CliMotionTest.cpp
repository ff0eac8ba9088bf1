// kelvara-cli motion: safe paths of either arm, their pass files, and why a motion fails.
#include "CliRunners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

CliResult RunCli(const std::string& args, const std::string& dir = "") { return RunProgram(KELVARA_CLI, args, dir); }

fs::path TempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("kelvara-motion-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

// Every motion over a table of goals and seeds, on the built-in points and on the README scene,
// written as a pass file, checks clean with the same obstacles and the other arm where it was
// held; so does it at the checker's finest sampling.
TEST(CliMotion, PassFilesOfMotionsCheckClean) {
  const fs::path dir = TempDir("clean");
  const std::string scene = KELVARA_SCENE_FILE;
  struct Case {
    const char* arm;
    const char* goal;
    bool inScene;
  };
  const Case cases[] = {{"left", "650 -100 850", true},  {"left", "700 -100 950", true},
                        {"left", "450 200 1300", true},  {"left", "450 150 1100", false},
                        {"left", "750 -150 750", false}, {"right", "650 -100 900", false},
                        {"right", "450 -150 1100", true}};
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3}) {
      const std::string obstacles = c.inScene ? " --obstacles " + scene : "";
      const std::string out = (dir / "m.txt").string();
      CliResult r = RunCli(std::string("motion ") + c.arm + " " + c.goal + " --seed " + std::to_string(seed) +
                           obstacles + " --pass-out " + out);
      ASSERT_EQ(r.status, 0) << c.goal << " " << r.err;
      EXPECT_EQ(r.out.rfind("node 0 ", 0), 0u);
      for (const char* resolution : {"", " --resolution 0.01"}) {
        const CliResult check = RunCli("check " + out + obstacles + resolution);
        EXPECT_EQ(check.status, 0) << c.arm << " " << c.goal << " seed " << seed << "\n" << check.out;
      }
    }
  }
  fs::remove_all(dir);
}

// The same request gives the same bytes; a goal whose configuration puts the arm into the other
// arm is refused, naming the bodies.
TEST(CliMotion, DeterministicAndTheOtherArm) {
  const std::string scene = KELVARA_SCENE_FILE;
  const std::string request = "motion left 650 -100 850 --seed 2 --obstacles " + scene;
  const CliResult a = RunCli(request), b = RunCli(request);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  const CliResult refused = RunCli("motion right 400 170 1200 --seed 2 --obstacles " + scene);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "no path\nthe goal configuration collides: left link 2 with right link 2 (and none of the goal's other 7 "
            "configurations is within the limits and clear)\n");
  // Allowed to, the left arm yields: both arms move, the left to where it keeps clear of the goal.
  const CliResult yielded = RunCli("motion right 400 170 1200 --seed 2 --other-may-move --obstacles " + scene);
  EXPECT_EQ(yielded.status, 0) << yielded.err;
  EXPECT_NE(yielded.out.find("\nleft arm yields to "), std::string::npos) << yielded.out;
  EXPECT_NE(yielded.out.find("\nright goal: branch "), std::string::npos) << yielded.out;
}

TEST(CliMotion, WhyAMotionFails) {
  struct Case {
    const char* args;
    int status;
    const char* why;
  };
  const Case cases[] = {
      // Out of reach: by how much, for the goal's orientation or for any; a goal in metres is named.
      {"motion left 5000 0 0", 1,
       "no solution\nthe goal has no inverse kinematics solution for the left arm: it lies 4205.7 mm outside the "
       "arm's reach\n"},
      {"motion left 5000 0 0 --any-orientation", 1,
       "no solution\nthe goal has no inverse kinematics solution for the left arm: it lies 4202.5 mm outside the "
       "arm's reach in any orientation\n"},
      {"motion left 0.45 0.15 1.1", 1,
       "no solution\nthe goal has no inverse kinematics solution for the left arm: it lies 476.9 mm outside the "
       "arm's reach (its coordinates all lie within 10: they look like metres, and goals are in mm)\n"},
      {"motion left 300 -100 900", 2,
       "no path\nthe goal configuration is outside the left arm's limits: joint 1 at -94.29714\u00b0 is outside "
       "-50..20 (and none of the goal's other 7 configurations is within the limits and clear)\n"},
      {"motion right 400 -300 740", 2,
       "no path\nthe goal configuration collides: right link 5 with obstacle point 320 -300 720 (and none of the "
       "goal's other 7 configurations is within the limits and clear)\n"},
      // Goals whose inverse kinematics answer misses them are refused before anything is planned.
      {"motion right 228 -99 1814", 1,
       "no solution\nthe goal lies 70.8 mm outside the arm's reach (too near joint 1's axis): the right arm would end "
       "97.8 mm from it\n"},
      {"motion left 450 150 1100 --from 0 -1.5 4 0 1 0", 2,
       "no path\nthe start configuration is outside the left arm's limits: joint 5 at 57.29578\u00b0 is outside "
       "-120..0\n"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.err, c.why) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // The Moves' conversion clamps this goal's wrist bend to -114.6 degrees and misses it by 6.6 mm;
  // the same branch unclamped (-118 degrees, within the left arm's -120..0) reaches it.
  const CliResult clamped = RunCli("motion left 442 92 1320 --seed 1");
  EXPECT_EQ(clamped.status, 0) << clamped.err;
  EXPECT_NE(clamped.out.find("\ngoal: branch 3 (shoulder 0, elbow 1, wrist 1)\n"), std::string::npos) << clamped.out;
  for (const char* args : {"motion", "motion left 1 2", "motion middle 1 2 3", "motion left 1 2 x",
                           "motion left 1 2 3 --from 0 0 0", "motion left 1 2 3 --clearance -1",
                           "motion left 1 2 3 --seed --clearance 1", "motion left 1 2 3 --pass-out --seed 1",
                           "motion left 1 2 3 --fast", "motion left 1 2 3 --rpy 1 2", "motion left --to 1 2 3 4 5",
                           "motion left 1 2 3 --to 1 2 3 4 5 6", "motion left 1 2 3 --line --rpy 0 0 0",
                           "motion left 1 2 3 --free-axis --any-orientation", "motion left 1 2 3 --left-rpy 0 0 0",
                           "motion both 1 2 3 4 5 6 --rpy 0 0 0", "motion both 1 2 3 4 5", "motion both 1 2 3 4 5 6 --other-may-move",
                           "motion both 1 2 3 4 5 6 --left-line", "motion left 1 2 3 --line --other-may-move",
                           "motion left 1 2 3 --free-axis --free-axis", "motion left 1 2 3 --samples 99",
                           "motion left 1 2 3 --samples 1e4", "motion left 1 2 3 --samples 100 --samples 100"}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 64) << args;
  }
}

// The timed motion as CSV: a row every step from rest at the start to rest at the goal, written
// as they are made; an output beyond the stated size is a usage error before anything is
// printed or written.
TEST(CliMotion, TrajectoryRowsAndTheirLimit) {
  const fs::path dir = TempDir("trajectory");
  const CliResult r = RunCli("motion left 450 150 1100 --seed 1 --trajectory-out t.csv --step 0.05", dir.string());
  ASSERT_EQ(r.status, 0) << r.err;
  double duration = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("duration "), "duration %lf s", &duration), 1);
  std::ifstream in(dir / "t.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "t,A1,A2,A3,A4,A5,A6,V1,V2,V3,V4,V5,V6");
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) row.push_back(std::stod(f));
    ASSERT_EQ(row.size(), 13u) << line;
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::ceil(duration / 0.05 - 1e-9)) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(rows[i][0], 0.05 * i, 1e-9);
  const std::string first = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(first.rfind("node 0 ", 0), 0u);
  for (int k : {7, 8, 9, 10, 11, 12}) {
    EXPECT_EQ(rows.front()[k], 0.0);
    EXPECT_EQ(rows.back()[k], 0.0);
  }

  // Billions of rows at 1e-06 s (the motion takes thousands of seconds at 0.001 rad/s): refused,
  // nothing written, where it once held them all in memory and aborted.
  const CliResult big =
      RunCli("motion left 450 150 1100 --seed 1 --speed 0.001 --trajectory-out big.csv --step 1e-6", dir.string());
  EXPECT_EQ(big.status, 64);
  EXPECT_EQ(big.out, "");
  EXPECT_EQ(big.err.rfind("kelvara-cli: --trajectory-out would hold ", 0), 0u) << big.err;
  EXPECT_NE(big.err.find(" rows of the "), std::string::npos) << big.err;
  EXPECT_NE(big.err.find("(at most 10000000)"), std::string::npos) << big.err;
  EXPECT_FALSE(fs::exists(dir / "big.csv"));
  fs::remove_all(dir);
}

// The two outputs and the scene are compared as files, not as names: one file under two names is
// refused before anything is planned, and nothing is written.
TEST(CliMotion, OutputsThatAreOneFileAreRefused) {
  const fs::path dir = TempDir("outputs");
  fs::create_directories(dir / "sub");
  fs::copy_file(KELVARA_SCENE_FILE, dir / "scene.xyz");
  struct Case {
    const char* outputs;
    const char* why;
  };
  const Case cases[] = {
      {"--pass-out out.txt --trajectory-out ./out.txt", "cannot write ./out.txt: is also written as out.txt"},
      {"--pass-out sub/../out.txt --trajectory-out out.txt", "cannot write out.txt: is also written as sub/../out.txt"},
      {"--trajectory-out ./scene.xyz", "cannot write ./scene.xyz: is a file this command reads"},
  };
  for (const Case& c : cases) {
    const CliResult r =
        RunCli(std::string("motion left 750 -150 750 --seed 2 --obstacles scene.xyz ") + c.outputs, dir.string());
    EXPECT_EQ(r.status, 64) << c.outputs;
    EXPECT_EQ(r.err.rfind(std::string("kelvara-cli: ") + c.why + " (usage: ", 0), 0U) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  // Two files: both written.
  const CliResult r = RunCli("motion left 750 -150 750 --seed 2 --obstacles scene.xyz --pass-out out.txt "
                             "--trajectory-out sub/out.txt", dir.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir / "scene.xyz"), fs::file_size(KELVARA_SCENE_FILE));
  EXPECT_TRUE(fs::exists(dir / "out.txt") && fs::exists(dir / "sub/out.txt"));
  fs::remove_all(dir);
}
