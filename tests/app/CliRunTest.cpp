// kelvara-cli run as a user runs it: the program in a run directory of its own.
#include "CliRunners.h"
#include "Trajectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliRun : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("kelvara-cli-run-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    for (const char* f : {"RobotParam.txt", "depth1.txt", "pass_sample.txt"})
      fs::copy_file(fs::path(KELVARA_DATA_DIR) / f, m_dir / f);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  CliResult Run(const std::string& args, const std::string& redirect = "") {
    return RunProgram(KELVARA_CLI, args, m_dir.string(), redirect);
  }

  fs::path m_dir;
};

std::vector<std::vector<double>> ReadRows(const std::string& csv, std::string& header) {
  std::istringstream in(csv);
  std::getline(in, header);
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) row.push_back(std::stod(f));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Simulated time: the same arguments give the same bytes, on stdout and in
// the record, whatever else the machine does.
TEST_F(CliRun, SimulatedRunsAreDeterministic) {
  const std::string args =
      "run --seed 1 --left 450 150 1100 --right 500 -300 1000 --pass pass_sample.txt --record ";
  const CliResult a = Run(args + "a.csv");
  const CliResult b = Run(args + "b.csv");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(ReadFile(m_dir / "a.csv"), ReadFile(m_dir / "b.csv"));
  EXPECT_EQ(a.out.rfind("ready\n", 0), 0u);
  EXPECT_NE(a.out.find("tmpCSingleConfRRT.m_n_result[0].pos.m_theta[5] = "), std::string::npos);
  // After the last action: the simulated time and the steps it took, the last line as ever.
  const std::size_t last = a.out.rfind("simulated ");
  ASSERT_NE(last, std::string::npos);
  double seconds = 0;
  unsigned long long steps = 0;
  ASSERT_EQ(std::sscanf(a.out.c_str() + last, "simulated %lf s in %llu steps\n", &seconds, &steps), 2);
  EXPECT_EQ(a.out.find('\n', last), a.out.size() - 1);
  EXPECT_NEAR(seconds, steps * 0.01, 0.0005);
  EXPECT_GT(seconds, 10.0);  // a dwell of 1 s at every path node
}

// A record: its header, a row after every step (or every K-th), time rising
// by the step, and the readings at their targets at the end.
TEST_F(CliRun, RecordHoldsARowPerStep) {
  for (int every : {1, 7}) {
    SCOPED_TRACE(every);
    const CliResult r =
        Run("run --step 0.02 --right 500 -300 1000 --record r.csv --record-every " + std::to_string(every));
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned long long steps = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.rfind("simulated "), "simulated %lf s in %llu steps",
                          &seconds, &steps), 2);
    std::string header;
    const auto rows = ReadRows(ReadFile(m_dir / "r.csv"), header);
    EXPECT_EQ(header, TrajectoryHeader());
    EXPECT_EQ(header.substr(0, 12), "t,L1,L2,L3,L");
    ASSERT_EQ(rows.size(), steps / every);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 31u);
      EXPECT_NEAR(rows[i][0], 0.02 * every * (i + 1), 1e-6) << i;
    }
    // Right joints (columns 7..12) at their targets (19..24) within the band.
    const auto& end = rows.back();
    for (int j = 0; j < 6; ++j)
      EXPECT_LE(std::abs(std::remainder(end[7 + j] - end[19 + j], 2 * M_PI)), M_PI / 180 + 1e-9) << j;
  }
}

// Exit codes of runs that fail, and arguments refused before anything starts.
TEST_F(CliRun, FailuresAndRefusals) {
  struct Case {
    const char* args;
    int exitCode;
    const char* err;  // a part of stderr
  };
  const Case cases[] = {
      {"run --right 1102 -174 1187", 2, "no solution\nthe goal has no inverse kinematics solution for the right arm\n"},
      {"run --left 300 -100 900", 2,
       "no path\nthe goal configuration is outside the left arm's limits: joint 1 at -94.29714\u00b0 is outside "
       "-50..20\n"},
      {"run --seed 1 --move right 380 170 1280", 2,
       "no path\nthe goal configuration collides: right link 2 with the left shoulder column"},
      {"run --move both 650 -100 900", 64, "--move both needs LX LY LZ RX RY RZ"},
      {"run --move left 650 -100 900 --speed 9", 64, "--move: bad speed 9 (0.001 to 3)"},
      {"run --move left --to 1 2 3", 64, "--move: --to needs six angles"},
      {"run --move left 650 -100 900 --samples 99", 64, "--move: bad --samples 99 (a whole number from 100 to"},
      {"run --move left 650 -100 900 --samples", 64, "--move: --samples needs N"},
      {"run --move right 254 -140 1330", 2,
       "no solution\nthe goal lies 22.3 mm outside the arm's reach (too near joint 1's axis): the right arm would "
       "end 27.3 mm from it\n"},
      {"run --pass missing.txt", 2, "cannot open missing.txt: No such file or directory"},
      {"run --pass .", 2, "cannot open .: not a regular file"},
      {"run --pass /dev/zero", 2, "not a regular file"},
      {"run --record /nonexistent/r.csv", 64, "/nonexistent/r.csv"},
      {"run --record .", 64, "cannot create the record file ."},
      {"run --record-every 5", 64, "--record-every needs --record"},
      {"run --record r.csv --record-every 0", 64, "--record-every"},
      {"run --step 1e-200", 64, "[1e-06, 1]"},
      {"run --step 0", 64, "[1e-06, 1]"},
      {"run --step 1.5", 64, "[1e-06, 1]"},
      {"run --step nan", 64, "[1e-06, 1]"},
      {"run --step 0.01x", 64, "[1e-06, 1]"},
      {"run --manual --right 500 -300 1000", 64, "manual"},
      {"run --hold --right 500 -300 1000", 64, "--hold keeps the viewer's window open after the run: it needs --gui"},
      {"run --manual --settle", 64, "--manual takes no --settle: in manual mode the arms follow the jog velocities"},
      {"run --obstacles", 64, "--obstacles needs a FILE"},
      {"run --obstacles missing.xyz", 64, "missing.xyz: No such file or directory"},
      // The record never replaces what the run reads, nor anything but a plain file.
      {"run --pass pass_sample.txt --record pass_sample.txt", 64,
       "cannot create the record file pass_sample.txt: is a file this command reads"},
      {"run --record ./RobotParam.txt", 64, "cannot create the record file ./RobotParam.txt: is a file this command reads"},
      {"run --record depth1.txt", 64, "cannot create the record file depth1.txt: is a file this command reads"},
      {"run --record link.csv", 64, "cannot create the record file link.csv: is a symbolic link"},
  };
  ASSERT_EQ(::symlink("pass_sample.txt", (m_dir / "link.csv").c_str()), 0);
  const std::string sample = ReadFile(m_dir / "pass_sample.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, c.exitCode);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(m_dir / "pass_sample.txt"), sample);
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.csv"));
  // The shortest and the longest step run.
  EXPECT_EQ(Run("run --step 1").status, 0);
  EXPECT_EQ(Run("run --manual").status, 0);
}

// The lines of `out` that start with `prefix`.
std::string LinesStartingWith(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  std::string lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines += line + "\n";
  return lines;
}

// A scene in the world in place of the built-in cubes, and the contact
// monitor's report after the last action.
TEST_F(CliRun, ObstaclesInTheWorldAndContacts) {
  fs::copy_file(KELVARA_SCENE_FILE, m_dir / "scene.xyz");
  std::ofstream(m_dir / "empty.xyz") << "# no points\n";
  std::ofstream(m_dir / "bad.xyz") << "1 2 3\nx y\n";
  auto pass = [&](const char* name, const std::string& leftGoal, const std::string& right) {
    const CliResult ik = Run("ik left " + leftGoal);
    ASSERT_EQ(ik.status, 0) << ik.err;
    std::string q = ik.out.substr(0, ik.out.find('\n'));
    for (char& c : q) c = c == ' ' ? ',' : c;
    std::ofstream(m_dir / name) << "Left:" << q << ",Right:" << right << "\n";
  };
  // The left hand 50 mm below the example table's top, the right arm at its
  // Start target; both hands at one point.
  pass("table.txt", "550 150 550", "3.14,-2.16,-0.59,0,0,0");
  const CliResult rightIk = Run("ik right 500 0 900");
  ASSERT_EQ(rightIk.status, 0);
  std::string right = rightIk.out.substr(0, rightIk.out.find('\n'));
  for (char& c : right) c = c == ' ' ? ',' : c;
  pass("arms.txt", "500 0 900", right);

  struct Case {
    const char* args;
    const char* contacts;  // the counts line up to its first number, or all of it
    const char* first;     // a part of the first contact's line, or nullptr for none
  };
  const Case cases[] = {
      {"--obstacles scene.xyz --pass table.txt", "contacts: ", "left link 4 with the scene"},
      // The built-in cubes' neck bar stands in the upper arms from the
      // initial posture on (a run of a motion prints the counts too).
      {"--move left 450 150 1100 --seed 1 --pass table.txt", "contacts: ", "at 1.060 s: left link 2 with the scene"},
      {"--obstacles empty.xyz --pass arms.txt", "contacts: 0 robot-scene, ", "with right "},
      {"--obstacles empty.xyz --pass pass_sample.txt", "contacts: 0 robot-scene, 0 arm-arm\n", nullptr},
      {"--obstacles empty.xyz --seed 2 --move left 750 -150 750", "contacts: 0 robot-scene, 0 arm-arm\n", nullptr},
      // The seed's right goal: the right arm turns freely, as its hinges do.
      {"--obstacles empty.xyz --seed 1 --move right 500 -300 1000", "contacts: 0 robot-scene, 0 arm-arm\n", nullptr},
  };
  // A run of the Moves and the playback among the built-in cubes prints what it always has.
  EXPECT_EQ(Run("run --pass table.txt").out.find("contacts:"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = Run(std::string("run ") + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("\ncontacts: ");
    ASSERT_NE(at, std::string::npos);
    const std::string tail = r.out.substr(at + 1);
    EXPECT_EQ(tail.rfind(c.contacts, 0), 0u) << tail;
    unsigned long long robotScene = 0, armArm = 0;
    ASSERT_EQ(std::sscanf(tail.c_str(), "contacts: %llu robot-scene, %llu arm-arm", &robotScene, &armArm), 2);
    const std::size_t first = tail.find("\nfirst contact at ");
    if (c.first == nullptr) {
      EXPECT_EQ(tail.find('\n'), tail.size() - 1) << "the counts are the last line";
      EXPECT_EQ(robotScene + armArm, 0u);
    } else {
      ASSERT_NE(first, std::string::npos) << tail;
      EXPECT_NE(tail.find(c.first, first), std::string::npos) << tail;
      EXPECT_GT(robotScene + armArm, 0u);
    }
  }
  // The scene is static geometry: the robot moves exactly as among the cubes.
  const CliResult withScene = Run("run --obstacles scene.xyz --pass table.txt");
  const CliResult builtIn = Run("run --pass table.txt");
  EXPECT_EQ(LinesStartingWith(withScene.out, "joints "), LinesStartingWith(builtIn.out, "joints "));
  EXPECT_EQ(LinesStartingWith(withScene.out, "simulated "), LinesStartingWith(builtIn.out, "simulated "));
  // The checker finds the same pass file's arm inside the table, with the planner's cylinders and
  // with the robot's shapes.
  CliResult check = Run("check table.txt --obstacles scene.xyz --model planner");
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.out.find("line 1: left arm hits obstacle point"), std::string::npos) << check.out;
  check = Run("check table.txt --obstacles scene.xyz");
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.out.find("line 1: left link 4 is "), std::string::npos) << check.out;

  const CliResult bad = Run("run --obstacles bad.xyz --pass table.txt");
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(bad.err, "bad.xyz:2: expected three numbers\n");
  EXPECT_EQ(bad.out, "");
}

// What a run does after an action fails or the robot touches something, and what it plans
// around: the cubes a captured depth1.txt puts into the world, a held arm already in the scene.
TEST_F(CliRun, FailedActionsContactsAndTheWorldPlannedAround) {
  fs::copy_file(KELVARA_SCENE_FILE, m_dir / "scene.xyz");
  std::ofstream(m_dir / "empty.xyz") << "# no points\n";
  {
    // A small box where the right hand is held after Start.
    std::ofstream box(m_dir / "box.xyz");
    for (int x = 455; x <= 495; x += 5)
      for (int y = -200; y <= -160; y += 5)
        for (int z = 1290; z <= 1330; z += 5) box << x << ' ' << y << ' ' << z << '\n';
  }
  struct Case {
    const char* args;
    int exitCode;
    const char* err;  // a part of stderr, or "" for none
    const char* out;  // a part of stdout
  };
  const Case cases[] = {
      // The first move has no solution: the line after it is not planned from wherever the hand is.
      {"--move right 2000 0 0 --move right 600 -200 1100 --line", 2,
       "kelvara-cli: run: action 1 failed: the 1 after it were not carried out (--keep-going carries them out)\n",
       "simulated 1.070 s"},
      {"--keep-going --move right 2000 0 0 --move right 600 -200 1100 --line", 2, "", "simulated 3.960 s"},
      {"--fail-on-contact --pass pass_sample.txt", 4, "kelvara-cli: run: the robot touched something (--fail-on-contact)",
       "first contact at"},
      {"--fail-on-contact --obstacles empty.xyz --pass pass_sample.txt", 0, "", "contacts: 0 robot-scene, 0 arm-arm\n"},
      {"--settle --obstacles box.xyz --move left 600 150 1000", 2,
       "no path\nthe right arm, held where it stands, touches the scene: right finger 2 with obstacle point 470 -175 "
       "1290\n",
       "settled"},
      // Start builds cubes from the captured depth1.txt; moves plan around them.
      {"--obstacles scene.xyz --settle --capture depth1.txt", 0, "", "contacts: 0 robot-scene"},
      {"--settle --obstacles empty.xyz --move left 450 200 880", 2, "the goal configuration collides: left finger 2 with obstacle point", "settled"},
      {"--fail-on-contact --settle --obstacles empty.xyz --seed 1 --move left 600 150 1000", 0, "",
       "contacts: 0 robot-scene, 0 arm-arm\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult r = Run(std::string("run ") + c.args);
    EXPECT_EQ(r.status, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err.find("kelvara-cli: run:"), std::string::npos) << r.err;
    }
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

// The record replaces its file when the run ends, however it ends: until then the old file
// stays whole, and a write that fails (the file size limit here, as a full disk) leaves it as it
// was. A run that ends early still leaves a valid record.
TEST_F(CliRun, RecordReplacesItsFileWholeOrNotAtAll) {
  std::ofstream(m_dir / "r.csv") << "old\n";
  ASSERT_EQ(::chmod((m_dir / "r.csv").c_str(), 0600), 0);
  // 512 bytes at most per file; the signal is ignored, so the write fails.
  CliResult r = RunProgram("ulimit -f 1; trap '' XFSZ; exec " KELVARA_CLI,
                           "run --right 500 -300 1000 --record r.csv", m_dir.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvara-cli: write error: r.csv: File too large\n");
  EXPECT_EQ(ReadFile(m_dir / "r.csv"), "old\n");

  // An action that fails ends the run early: the rows up to there, with the file's mode.
  r = Run("run --right 1102 -174 1187 --record r.csv");
  EXPECT_EQ(r.status, 2);
  std::string header;
  const auto rows = ReadRows(ReadFile(m_dir / "r.csv"), header);
  EXPECT_EQ(header, TrajectoryHeader());
  EXPECT_GT(rows.size(), 10U);
  struct stat st {};
  ASSERT_EQ(::stat((m_dir / "r.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(m_dir)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Output that cannot be written is a failure.
TEST_F(CliRun, WriteErrorOnStdout) {
  const CliResult r = Run("random 1 10", " >/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kelvara-cli: write error: No space left on device\n");
}

// A run directory without one of Start's files: the panel's line, then one English line on
// stderr saying what is missing and what the run does about it.
TEST_F(CliRun, MissingFilesAreNamedInEnglish) {
  struct Case {
    const char* missing;
    int exitCode;
    const char* out;  // the start of stdout
    const char* err;
  };
  const Case cases[] = {
      {"RobotParam.txt", 0, "ready\n",
       "座標変換クラス: RobotParam.txtの読み込みに失敗\n"
       "kelvara-cli: cannot read RobotParam.txt in the current directory (No such file or directory): the run goes "
       "on without it, as the panel's Start does (the simulated robot does not use its positions)\n"},
      {"depth1.txt", 1, "障害物情報のファイルが読み込めません\n",
       "kelvara-cli: cannot read depth1.txt in the current directory (No such file or directory): Start gives up, "
       "as the panel's does, and the run ends (exit 1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    fs::remove(m_dir / c.missing);
    const CliResult r = Run("run --right 500 -300 1000");
    EXPECT_EQ(r.status, c.exitCode);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err, c.err);
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / c.missing, m_dir / c.missing);
  }
}

// --settle: after "ready" the run waits until both arms hold their Start targets, the posture
// that motion plans from by default, so that a --move then takes what motion says it takes.
TEST_F(CliRun, SettleWaitsForTheStartTargets) {
  const CliResult plain = Run("run --seed 2");
  const CliResult settled = Run("run --seed 2 --settle --record r.csv");
  ASSERT_EQ(settled.status, 0) << settled.err;
  EXPECT_EQ(plain.out.rfind("ready\nsimulated ", 0), 0u) << plain.out;
  EXPECT_EQ(settled.out.rfind("ready\nsettled\nsimulated ", 0), 0u) << settled.out;
  std::string header;
  const auto rows = ReadRows(ReadFile(m_dir / "r.csv"), header);
  ASSERT_FALSE(rows.empty());
  // Every joint of both arms (columns 1..12) within the servo's band of its target (13..24).
  for (int j = 0; j < 12; ++j)
    EXPECT_LE(std::abs(std::remainder(rows.back()[1 + j] - rows.back()[13 + j], 2 * M_PI)), M_PI / 180 + 1e-9) << j;

  for (const char* goal : {"750 -150 750", "450 150 1100", "600 150 1250"}) {
    SCOPED_TRACE(goal);
    const CliResult motion = Run(std::string("motion left ") + goal + " --seed 2");
    const CliResult run = Run(std::string("run --seed 2 --settle --move left ") + goal);
    ASSERT_EQ(motion.status, 0) << motion.err;
    ASSERT_EQ(run.status, 0) << run.err;
    double planned = 0, followed = 0;
    ASSERT_EQ(std::sscanf(motion.out.c_str() + motion.out.rfind("duration "), "duration %lf", &planned), 1);
    ASSERT_EQ(std::sscanf(run.out.c_str() + run.out.find("left motion: duration "), "left motion: duration %lf",
                          &followed), 1);
    EXPECT_NEAR(followed, planned, 0.03 * planned);
  }
}

// --gui --hold where no viewer can open: the run says so and ends as it would.
TEST_F(CliRun, HoldWithoutADisplaySaysSo) {
  const CliResult r =
      RunProgram("env -u DISPLAY -u WAYLAND_DISPLAY " KELVARA_CLI, "run --gui --hold --right 500 -300 1000",
                 m_dir.string());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Viewer unavailable (cannot open the X display): running without the viewer\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("holding"), std::string::npos);
  EXPECT_EQ(r.err, "kelvara-cli: --hold: no viewer window to keep open (the run went on without the viewer)\n");
}

// A safe motion at the long steps a run accepts ends on its goal and touches nothing in the
// example scene, as at the default step (the follower's parts of a long step keep it on the
// proved path; the monitor looks after each part).
TEST_F(CliRun, MotionsAtLongStepsEndOnTheirGoal) {
  fs::copy_file(KELVARA_SCENE_FILE, m_dir / "scene.xyz");
  for (const char* step : {"0.01", "0.05", "0.1", "1"}) {
    SCOPED_TRACE(step);
    const CliResult r = Run(std::string("run --seed 2 --obstacles scene.xyz --step ") + step +
                            " --move left 750 -150 750");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nhand L 750.0 -150.0 750.0 R "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncontacts: 0 robot-scene, 0 arm-arm\n"), std::string::npos) << r.out;
  }
}
