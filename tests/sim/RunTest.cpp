#include "KelvaraSim.h"
#include "Servo.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One headless run at a time on its own thread, as the panel starts it.
class HeadlessRun : public testing::Test {
protected:
  void SetUp() override {
    LoadStartValues();
    LoadObstacleCloud();
    CKelvaraSim::m_GUI = false;
    CKelvaraSim::m_Manual = true;
    CKelvaraSim::m_StepSize = 0.01;
    CKelvaraSim::m_Reached = false;
  }
  void TearDown() override {
    if (m_Thread.joinable()) Stop();
    CKelvaraSim::m_Obstacles.clear();
  }

  void Start() {
    CKelvaraSim::m_Stop = false;
    m_Ended = false;
    m_Thread = std::thread([this] {
      m_Sim.Run();
      m_Ended = true;
    });
  }
  // True when the run ended within the time limit.
  bool Stop() {
    CKelvaraSim::m_Stop = true;
    const bool ended = WaitFor([this] { return m_Ended.load(); }, std::chrono::seconds(30));
    if (ended) m_Thread.join();
    else m_Thread.detach();
    return ended;
  }
  static bool WaitReady() { return WaitFor([] { return CKelvaraSim::m_Ready.load(); }); }

  // Hinge angles, from the arm-convention readings.
  static double HingeL(int i) { return JointSign[i] * CKelvaraSim::m_JointAngleL[i]; }
  static double HingeR(int i) { return JointSign[i] * CKelvaraSim::m_JointAngleR[i]; }

  static void ExpectInitialPosture(bool fromTheStart = true) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_LE(std::fabs(WrapAngle(HingeL(i) - CKelvaraSim::m_InitAngleL[i])), kDeg) << "L" << i;
      EXPECT_LE(std::fabs(WrapAngle(HingeR(i) - CKelvaraSim::m_InitAngleR[i])), kDeg) << "R" << i;
    }
    // Driven up onto the hinge's stop at +pi, it rests just below it. (Steps
    // left out before the first one change the path: then it may rest just
    // past 180 degrees, reading -179.5, still within the band.)
    if (!fromTheStart) return;
    EXPECT_GE(HingeR(0), 179 * kDeg);
    EXPECT_LE(HingeR(0), 180 * kDeg);
  }

  CKelvaraSim m_Sim;
  std::thread m_Thread;
  std::atomic<bool> m_Ended{false};
};

TEST_F(HeadlessRun, ReachesTheInitialPostureAndReportsArrivalInManualMode) {
  Start();
  ASSERT_TRUE(WaitReady());
  // Set in the call that completed the initial posture.
  EXPECT_TRUE(CKelvaraSim::m_Reached);
  // In manual mode every call reports arrival.
  CKelvaraSim::m_Reached = false;
  EXPECT_TRUE(WaitFor([] { return CKelvaraSim::m_Reached.load(); }));
  ASSERT_TRUE(Stop());
  ExpectInitialPosture();
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  for (const SimObject& cube : CKelvaraSim::m_Obstacles) ASSERT_EQ(cube.body, nullptr);
  EXPECT_EQ(CKelvaraSim::m_Torso.body, nullptr);
}

TEST_F(HeadlessRun, AutomaticModeMovesTheJointsToTheTargets) {
  Start();
  ASSERT_TRUE(WaitReady());
  const double before = CKelvaraSim::m_JointAngleL[1];
  CKelvaraSim::m_Manual = false;
  // Joint 1 has 131 degrees to go: once it moves, every call is automatic.
  ASSERT_TRUE(WaitFor([&] { return std::fabs(CKelvaraSim::m_JointAngleL[1] - before) > 5 * kDeg; }));
  CKelvaraSim::m_Reached = false;
  ASSERT_TRUE(WaitFor([] { return CKelvaraSim::m_Reached.load(); }));
  ASSERT_TRUE(Stop());

  // Within the band, give or take the last step of 0.4 rad/s x 0.01 s.
  const double slack = kDeg + 0.4 * 0.01 + 1e-9;
  for (int i = 0; i < 8; ++i) {
    EXPECT_LE(std::fabs(WrapAngle(CKelvaraSim::m_JointAngleL[i] - CKelvaraSim::m_TargetAngleL[i])),
              slack) << "L" << i;
    EXPECT_LE(std::fabs(WrapAngle(CKelvaraSim::m_JointAngleR[i] - CKelvaraSim::m_TargetAngleR[i])),
              slack) << "R" << i;
  }
  // The target of 229 degrees is reached as -131 degrees, from -51 downwards.
  EXPECT_NEAR(CKelvaraSim::m_JointAngleL[2], -131 * kDeg, slack);
}

TEST_F(HeadlessRun, StopTearsDownAndASecondRunInTheSameWorldWorks) {
  Start();
  ASSERT_TRUE(WaitReady());
  ASSERT_TRUE(Stop());
  for (const SimObject& cube : CKelvaraSim::m_Obstacles) ASSERT_EQ(cube.body, nullptr);
  // No robot, no posture: a watcher of the next run does not see this one's.
  EXPECT_FALSE(CKelvaraSim::m_Ready);

  Start();
  ASSERT_TRUE(WaitReady());
  ASSERT_TRUE(Stop());
  ExpectInitialPosture();
}

TEST_F(HeadlessRun, StopRequestedBeforeTheThreadBeginsIsKept) {
  Start();
  CKelvaraSim::m_Stop = true;  // may land before Run's first line
  ASSERT_TRUE(Stop());
}

TEST_F(HeadlessRun, StepsThatAreNotPositiveFiniteOrAreHugeAreLeftOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {0.0, -0.01, nan, inf, -inf, 1e308, 1.5}) {
    SCOPED_TRACE(bad);
    CKelvaraSim::m_StepSize = bad;
    Start();
    // The servo runs and publishes the construction pose, the world stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(CKelvaraSim::m_Ready);
    EXPECT_EQ(CKelvaraSim::m_JointAngleL[1], 0.0);
    CKelvaraSim::m_StepSize = 0.01;
    ASSERT_TRUE(WaitReady());
    ASSERT_TRUE(Stop());
    ExpectInitialPosture(false);
  }
}

}  // namespace

// The viewer ends the process on a texture it cannot load: the check before
// it reads each one by the viewer's own rules.
TEST(ViewerTextures, ReadByTheViewersRules) {
  const std::string dir = testing::TempDir() + "kelvara-textures-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  auto write = [&](const std::string& text) {
    const std::string path = dir + "/t.ppm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
  };
  const std::string pixels2x2(12, '\x7f');
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"2 x 2", "P6\n2 2\n255\n" + pixels2x2, true},
      {"comments and CRLF", "P6 # made by hand\n2\t2 # size\n255\r\n" + pixels2x2, true},
      {"pixels that start with a line end", "P6 1 1 255\n\n\n\n", true},
      {"truncated pixels", "P6\n2 2\n255\n" + pixels2x2.substr(0, 11), false},
      {"header only", "P6\n64 64\n255\n", false},
      {"negative width", "P6\n-2 2\n255\n" + pixels2x2, false},
      {"zero height", "P6\n2 0\n255\n" + pixels2x2, false},
      {"huge size", "P6\n99999999999999999999 99999999 255\n" + pixels2x2, false},
      {"too many pixels", "P6\n5000 5000 255\n", false},
      {"range 65535", "P6\n2 2\n65535\n" + pixels2x2 + pixels2x2, false},
      {"ASCII PPM", "P3\n1 1\n255\n0 0 0\n", false},
      {"header cut in a comment", "P6\n2 2 # no end", false},
      {"empty", "", false},
  };
  std::string why;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ViewerTextureReadable(write(c.text), why), c.ok) << why;
  }
  EXPECT_FALSE(ViewerTextureReadable(dir, why));
  EXPECT_EQ(why, "not a regular file");
  EXPECT_FALSE(ViewerTextureReadable(dir + "/missing.ppm", why));
  std::remove((dir + "/t.ppm").c_str());
  ::rmdir(dir.c_str());
}
