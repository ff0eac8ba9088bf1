// The safe motions executed: in the example scene, a shelf, a cluttered table and a wall with a
// window, every motion that `motion` plans touches nothing when `run --move` follows it in the
// engine, and neither does a pass file that `motion --pass-out` writes, played from its first
// line. A pass file that sweeps the left upper arm through the example's first box shows the
// other side: the checker names the upper arm, the planner's cylinders (which leave it out) do
// not, and the engine counts the contacts.
#include "CliRunners.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Contacts {
  long long robotScene = -1, armArm = -1;
  std::string first;  // the first contact's line, or empty
};

// The contact monitor's report at the end of a run's output.
Contacts ReadContacts(const std::string& out) {
  Contacts c;
  const std::size_t at = out.find("\ncontacts: ");
  if (at == std::string::npos) return c;
  if (std::sscanf(out.c_str() + at + 1, "contacts: %lld robot-scene, %lld arm-arm", &c.robotScene, &c.armArm) != 2)
    return Contacts{};
  const std::size_t first = out.find("\nfirst contact at ", at);
  if (first != std::string::npos) c.first = out.substr(first + 1, out.find('\n', first + 1) - first - 1);
  return c;
}

// A run directory holding Start's files and the four scenes.
class Guarantee : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name) ch = ch == '/' ? '-' : ch;
    m_dir = fs::temp_directory_path() / ("kelvara-guarantee-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    for (const char* f : {"RobotParam.txt", "depth1.txt"}) fs::copy_file(fs::path(KELVARA_DATA_DIR) / f, m_dir / f);
    for (const char* scene : {"table-boxes", "shelf", "cluttered-table", "wall-window"})
      fs::copy_file(fs::path(KELVARA_SCENES_DIR) / (std::string(scene) + ".xyz"), m_dir / (std::string(scene) + ".xyz"));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  CliResult Run(const std::string& args) { return RunProgram(KELVARA_CLI, args, m_dir.string()); }

  fs::path m_dir;
};

class GuaranteeTable : public Guarantee, public ::testing::WithParamInterface<const char*> {};

}  // namespace

// Scenes x goals x seeds, both arms. For each goal that plans: `run --move` from where the arms
// stand at `ready` (the initial posture) and, after `--settle` (which counts from there), from
// the ready posture that `motion` plans from (within the servo's band of it), both touch
// nothing; so does the same motion written by `--pass-out`, where it is, played after `--settle`
// (the arms holding its first line). The goals that do not plan are listed with the reason
// `motion` gives, so that the table keeps its share.
TEST_P(GuaranteeTable, PlannedMotionsTouchNothingInTheEngine) {
  struct Case {
    const char* scene;
    const char* arm;
    const char* goal;
    const char* refusal;  // a part of stderr when the goal is refused, nullptr when it plans
  };
  const Case cases[] = {
      // The README's example: a table at 600 mm, three boxes on it.
      {"table-boxes", "left", "750 -150 750", nullptr},
      {"table-boxes", "left", "650 0 700", nullptr},
      {"table-boxes", "left", "620 200 750",
       "the goal configuration collides: left link 5 with obstacle point 550 190 720"},
      {"table-boxes", "right", "550 -250 750", nullptr},
      {"table-boxes", "right", "700 -250 720", nullptr},
      {"table-boxes", "right", "600 -100 700", nullptr},
      {"table-boxes", "left", "450 150 1100", nullptr},  // above the first box
      // Into the shelf's compartments (boards at 550, 850 and 1150 mm).
      {"shelf", "left", "680 150 700", nullptr},
      {"shelf", "left", "680 150 1000", nullptr},
      {"shelf", "left", "620 250 1000", nullptr},
      {"shelf", "right", "680 -250 700", nullptr},
      {"shelf", "right", "680 -250 1000", nullptr},  // refused with the Moves' branch alone
      {"shelf", "right", "650 0 1000", nullptr},
      // Over the table top (700 mm) between its boxes.
      {"cluttered-table", "left", "700 100 820", nullptr},
      {"cluttered-table", "left", "700 180 850", nullptr},
      {"cluttered-table", "left", "760 280 800",
       "the goal configuration collides: left link 4 with obstacle point 620 250 790"},
      {"cluttered-table", "right", "770 -60 900", nullptr},
      {"cluttered-table", "right", "700 -130 820", nullptr},
      {"cluttered-table", "right", "700 -250 800", nullptr},
      // Through the window (y -250..350, z 1000..1350) of the wall at x 650.
      {"wall-window", "left", "750 100 1170", nullptr},
      {"wall-window", "left", "720 200 1150", nullptr},
      {"wall-window", "left", "800 50 1100", nullptr},
      {"wall-window", "right", "750 -100 1170", nullptr},
      {"wall-window", "right", "720 0 1200", nullptr},
      {"wall-window", "right", "780 -150 1250", nullptr},
  };
  struct Tally {
    int asked = 0, planned = 0, executed = 0, clean = 0, fromReady = 0, fromReadyClean = 0, passWritten = 0,
        passClean = 0;
  };
  std::map<std::string, Tally> tallies;
  for (const Case& c : cases) {
    const std::string scene = c.scene;
    if (scene != GetParam()) continue;
    for (const char* seed : {"1", "2"}) {
      const std::string what = scene + ": " + c.arm + " " + c.goal + " --seed " + seed;
      SCOPED_TRACE(what);
      Tally& t = tallies[scene];
      ++t.asked;
      fs::remove(m_dir / "pass.txt");
      const std::string request =
          std::string(c.arm) + " " + c.goal + " --seed " + seed + " --obstacles " + scene + ".xyz";
      const CliResult motion = Run("motion " + request);
      if (c.refusal != nullptr) {
        EXPECT_NE(motion.status, 0);
        EXPECT_NE(motion.err.find(c.refusal), std::string::npos) << motion.err;
        continue;
      }
      ASSERT_NE(motion.out.find("\nduration "), std::string::npos) << motion.err;
      ++t.planned;

      // From the initial posture, where the arms stand at `ready`.
      const CliResult run = Run("run --seed " + std::string(seed) + " --obstacles " + scene + ".xyz --move " +
                                c.arm + " " + c.goal);
      EXPECT_EQ(run.status, 0) << run.err;
      const Contacts moved = ReadContacts(run.out);
      if (run.status == 0) ++t.executed;
      EXPECT_EQ(moved.robotScene, 0) << moved.first;
      EXPECT_EQ(moved.armArm, 0) << moved.first;
      if (run.status == 0 && moved.robotScene == 0 && moved.armArm == 0) ++t.clean;

      // From the ready posture that `motion` plans from, as the arms hold it within the servo's
      // band: among obstacles the planner's samples then take another way than `motion`'s.
      const CliResult ready = Run("run --seed " + std::string(seed) + " --settle --obstacles " + scene +
                                  ".xyz --move " + c.arm + " " + c.goal);
      EXPECT_EQ(ready.status, 0) << ready.err;
      const Contacts readyMoved = ReadContacts(ready.out);
      if (ready.status == 0) ++t.fromReady;
      EXPECT_EQ(readyMoved.robotScene, 0) << readyMoved.first;
      EXPECT_EQ(readyMoved.armArm, 0) << readyMoved.first;
      if (ready.status == 0 && readyMoved.robotScene == 0 && readyMoved.armArm == 0) ++t.fromReadyClean;

      // The same motion as a pass file, planned with room for the servo's band: where that room
      // is there, the file is written and its playback, from its first line, touches nothing.
      const CliResult pass = Run("motion " + request + " --pass-out pass.txt");
      if (pass.status != 0) {
        EXPECT_TRUE(pass.err.rfind("no path\n", 0) == 0 || pass.err.find("is not clear") != std::string::npos)
            << pass.err;
        continue;
      }
      ASSERT_TRUE(fs::exists(m_dir / "pass.txt"));
      ++t.passWritten;
      const CliResult played = Run("run --settle --obstacles " + scene + ".xyz --pass pass.txt");
      EXPECT_EQ(played.status, 0) << played.err;
      const Contacts playedContacts = ReadContacts(played.out);
      EXPECT_EQ(playedContacts.robotScene, 0) << playedContacts.first;
      EXPECT_EQ(playedContacts.armArm, 0) << playedContacts.first;
      if (played.status == 0 && playedContacts.robotScene == 0 && playedContacts.armArm == 0) ++t.passClean;
    }
  }
  for (const auto& [scene, t] : tallies) {
    std::printf("%s: %d motions asked, %d planned; run --move: %d executed, %d clean; after --settle: %d executed, "
                "%d clean; pass files: %d written, %d clean\n",
                scene.c_str(), t.asked, t.planned, t.executed, t.clean, t.fromReady, t.fromReadyClean,
                t.passWritten, t.passClean);
    // The table is chosen so that most of its goals plan.
    EXPECT_GE(2 * t.planned, t.asked) << scene;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, GuaranteeTable,
                         ::testing::Values("table-boxes", "shelf", "cluttered-table", "wall-window"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

// Pass files that sweep the left upper arm (body "left link 2") into obstacles, played after
// --settle from the ready posture (line 1). In the example scene the upper arm reaches the first
// box (x 400..550, y 125..275, top at 900 mm) only with its elbow end: the box's nearest point
// lies 416 mm from the shoulder, the arm is 400 mm long and 29 mm thick. There the forearm's
// planner cylinder (segment 2) begins, so the planner's model sees the sweep too, as a forearm
// hit. A small block under the middle of the upper arm shows what that model leaves out: the
// robot's shapes name the upper arm, the planner's cylinders find nothing, the engine counts
// the contacts.
TEST_F(Guarantee, UpperArmSweepsAreFoundByTheRobotShapesAndCounted) {
  const std::string right = ",Right:3.14159265,-2.16420827,-0.593411946,0,0,0\n";
  const std::string ready = "Left:0,-1.1693706,3.99680399,0,-0.100181899,-1.5700982" + right;
  // The elbow end over the first box's top edge at x 400; then the arm swung up past a block
  // of points 25 mm wide centred 150 mm from the shoulder along the upper arm at joint 2 -0.7.
  std::ofstream(m_dir / "edge.txt") << ready << "Left:-0.03,-0.785,-2.26934265,0,-0.086,-1.56" << right;
  std::ofstream(m_dir / "swing.txt") << ready << "Left:0,-0.3,3.99680399,0,-0.100181899,-1.5700982" << right;
  {
    std::ofstream block(m_dir / "block.xyz");
    for (int dx = -10; dx <= 10; dx += 5)
      for (int dy = -10; dy <= 10; dy += 5)
        for (int dz = -10; dz <= 10; dz += 5) block << 218 + dx << ' ' << 175 + dy << ' ' << 1090 + dz << '\n';
  }
  struct Case {
    const char* scene;
    const char* pass;
    const char* robotFinding;    // a part of check's output with the robot's shapes
    const char* plannerFinding;  // a part of check --model planner's, nullptr for none
  };
  const Case cases[] = {
      {"table-boxes", "edge.txt", "line 2: left link 2 is ", "with segment 2 on the way from line 1"},
      {"block", "swing.txt", "line 2: left link 2 is ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass);
    const std::string scene = std::string(c.scene) + ".xyz";
    const CliResult robot = Run(std::string("check ") + c.pass + " --obstacles " + scene);
    EXPECT_EQ(robot.status, 2) << robot.out << robot.err;
    EXPECT_NE(robot.out.find(c.robotFinding), std::string::npos) << robot.out;
    const CliResult planner = Run(std::string("check ") + c.pass + " --obstacles " + scene + " --model planner");
    if (c.plannerFinding == nullptr) {
      EXPECT_EQ(planner.status, 0) << planner.out;
      EXPECT_EQ(planner.out, "checked 2 lines: 0 problems\n");
    } else {
      EXPECT_EQ(planner.status, 2) << planner.out;
      EXPECT_NE(planner.out.find(c.plannerFinding), std::string::npos) << planner.out;
      EXPECT_EQ(planner.out.find("segment 3"), std::string::npos) << planner.out;
    }
    const CliResult played = Run("run --settle --obstacles " + scene + " --pass " + c.pass);
    ASSERT_EQ(played.status, 0) << played.err;
    const Contacts contacts = ReadContacts(played.out);
    std::printf("%s in %s: %lld robot-scene contacts\n", c.pass, c.scene, contacts.robotScene);
    EXPECT_GT(contacts.robotScene, 0) << played.out;
    EXPECT_EQ(contacts.armArm, 0);
  }
}

namespace {

// The hand points of the last "hand L X Y Z R X Y Z" line of a run.
bool LastHands(const std::string& out, double left[3], double right[3]) {
  const std::size_t at = out.rfind("\nhand L ");
  return at != std::string::npos && std::sscanf(out.c_str() + at + 1, "hand L %lf %lf %lf R %lf %lf %lf", &left[0],
                                                &left[1], &left[2], &right[0], &right[1], &right[2]) == 6;
}

}  // namespace

// The goal forms executed: both arms at once where they must pass each other, the other arm
// yielding, a joint goal, a free hand axis, a shelf compartment reached by a free motion to a
// pose in front of it and a straight line in. Each touches nothing and ends at its goal.
TEST_F(Guarantee, GoalFormsExecutedTouchNothingAndEndAtTheirGoals) {
  struct Case {
    const char* args;
    double left[3], right[3];  // where the hands end (NaN: not checked)
  };
  const double n = std::nan("");
  const Case cases[] = {
      {"--settle --obstacles empty.xyz --move both 650 -100 900 650 100 900", {650, -100, 900}, {650, 100, 900}},
      {"--obstacles table-boxes.xyz --move left 650 -150 850 --other-may-move", {650, -150, 850}, {n, n, n}},
      {"--settle --obstacles empty.xyz --move left 550 -170 1150 --other-may-move", {550, -170, 1150}, {n, n, n}},
      {"--settle --obstacles empty.xyz --move right 600 -150 950 --rpy 150 20 -10 --free-axis --speed 0.8 --accel 2",
       {n, n, n}, {600, -150, 950}},
      {"--settle --obstacles shelf.xyz --move right 470 -260 1000 --move right 650 -260 1000 --line --clearance 2",
       {n, n, n}, {650, -260, 1000}},
  };
  // Without a scene the world's built-in cubes stand inside the upper arms: an empty one instead.
  std::ofstream(m_dir / "empty.xyz") << "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliResult run = Run(std::string("run --seed 1 ") + c.args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Contacts contacts = ReadContacts(run.out);
    EXPECT_EQ(contacts.robotScene, 0) << contacts.first;
    EXPECT_EQ(contacts.armArm, 0) << contacts.first;
    double left[3], right[3];
    ASSERT_TRUE(LastHands(run.out, left, right)) << run.out;
    for (int k = 0; k < 3; ++k) {
      if (!std::isnan(c.left[k])) {
        EXPECT_NEAR(left[k], c.left[k], 0.5);
      }
      if (!std::isnan(c.right[k])) {
        EXPECT_NEAR(right[k], c.right[k], 0.5);
      }
    }
  }
  // The left arm's readings name joint 3's 229 degrees as -131: it yields near where it stands.
  const CliResult near =
      Run("run --seed 2 --settle --obstacles table-boxes.xyz --move right 400 170 1200 --other-may-move");
  ASSERT_EQ(near.status, 0) << near.err;
  double left[3], right[3];
  ASSERT_TRUE(LastHands(near.out, left, right));
  EXPECT_LT(std::hypot(left[0] - 378.1, left[1] - 170.3, left[2] - 1242.7), 150.0) << near.out;
  EXPECT_NEAR(right[0], 400, 0.5);
  EXPECT_EQ(ReadContacts(near.out).robotScene, 0);
  // Without the other arm moving aside the goal is refused.
  const CliResult held = Run("run --seed 1 --settle --move left 550 -170 1150");
  EXPECT_NE(held.status, 0);
  EXPECT_NE(held.err.find("the goal configuration collides: left link"), std::string::npos) << held.err;
}

// The straight line as the engine runs it: every step of the recorded run from the pose in front
// of the compartment on keeps the hand within 1 mm of the segment.
TEST_F(Guarantee, LineIsFollowedWithinAMillimetre) {
  const CliResult run = Run(
      "run --seed 1 --settle --obstacles shelf.xyz --move right 470 -260 1000 --move right 650 -260 1000 --line "
      "--record line.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream csv(m_dir / "line.csv");
  std::string header, row;
  ASSERT_TRUE(std::getline(csv, header));
  // HRX, HRY, HRZ are the last three columns.
  std::vector<std::array<double, 3>> hands;
  while (std::getline(csv, row)) {
    std::vector<double> values;
    std::size_t from = 0;
    while (from <= row.size()) {
      const std::size_t comma = row.find(',', from);
      values.push_back(std::strtod(row.c_str() + from, nullptr));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    ASSERT_GE(values.size(), 3u);
    hands.push_back({values[values.size() - 3], values[values.size() - 2], values[values.size() - 1]});
  }
  // The line starts where the first motion left the hand, held there: the last step near it.
  std::size_t start = hands.size();
  for (std::size_t i = 0; i < hands.size(); ++i)
    if (std::hypot(hands[i][0] - 470, hands[i][1] + 260, hands[i][2] - 1000) < 0.5) start = i;
  ASSERT_LT(start + 50, hands.size());
  double worst = 0.0;
  for (std::size_t i = start; i < hands.size(); ++i) {
    EXPECT_GE(hands[i][0], 469.0);
    worst = std::max(worst, std::hypot(hands[i][1] + 260, hands[i][2] - 1000));
  }
  std::printf("line: %zu steps, the hand at most %.3f mm from the segment\n", hands.size() - start, worst);
  EXPECT_LT(worst, 1.0);
  EXPECT_NEAR(hands.back()[0], 650, 0.5);
}
