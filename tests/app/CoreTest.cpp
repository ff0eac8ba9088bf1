#include "KelvaraCore.h"
#include "ObstacleCloud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Each test runs in a run directory of its own, with the panel's files.
class CoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_oldDir = fs::current_path();
    m_dir = fs::temp_directory_path() /
            ("kelvara-core-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "RobotParam.txt", m_dir / "RobotParam.txt");
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "depth1.txt", m_dir / "depth1.txt");
    fs::current_path(m_dir);
    CKelvaraSim::m_Stop = true;
    CKelvaraSim::m_GUI = false;
  }
  void TearDown() override {
    fs::current_path(m_oldDir);
    fs::remove_all(m_dir);
  }
  fs::path m_oldDir, m_dir;
};

void ExpectAt(const SimObject& o, double x, double y, double z) {
  EXPECT_DOUBLE_EQ(o.x, x);
  EXPECT_DOUBLE_EQ(o.y, y);
  EXPECT_DOUBLE_EQ(o.z, z);
  EXPECT_EQ(o.lx, 0.05);
  EXPECT_EQ(o.m, 1.0);
}
}  // namespace

TEST_F(CoreTest, StartBuildsTheCloudOnceAndStartsTheRun) {
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  ASSERT_TRUE(core.Start(false));
  EXPECT_FALSE(CKelvaraSim::m_Stop);
  EXPECT_FALSE(CKelvaraSim::m_Manual);
  const auto& cloud = CKelvaraSim::m_Obstacles;
  ASSERT_EQ(cloud.size(), 318u);
  ExpectAt(cloud[0], 0.3, -0.45, 0.72);
  ExpectAt(cloud[18], 0.1, 0.05, 0.73);
  ExpectAt(cloud[257], 0.1, -0.09, 1.12);
  ExpectAt(cloud[316], 0.1, 0.29, 1.2);
  ExpectAt(cloud[317], 0.1, -0.29, 1.2);
  const double pi = std::acos(-1.0);
  EXPECT_DOUBLE_EQ(CKelvaraSim::m_TargetAngleL[2], 229 * pi / 180);
  EXPECT_DOUBLE_EQ(CKelvaraSim::m_InitAngleR[0], pi);

  core.Stop();
  ASSERT_TRUE(core.Start(true));
  EXPECT_EQ(CKelvaraSim::m_Obstacles.size(), 318u);
  EXPECT_TRUE(CKelvaraSim::m_Manual);
  core.Shutdown();
}

TEST_F(CoreTest, StartWithoutDepthFileGivesUp) {
  fs::remove("depth1.txt");
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  CKelvaraSim::m_Obstacles.assign(3, SimObject{});
  testing::internal::CaptureStdout();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(core.Start(true));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "障害物情報のファイルが読み込めません\n");
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  EXPECT_TRUE(CKelvaraSim::m_Obstacles.empty());
  EXPECT_FALSE(core.RunActive());
}

TEST(StatusDisplay, LineFormat) {
  const double pi = std::acos(-1.0);
  EXPECT_EQ(StatusLine(1, -pi / 2, 0.0f), "1: -90.00度, 0.0mm\r\n");
  EXPECT_EQ(StatusLine(6, 0.0, -1.5708f), "6: 0.00度, -1.6mm\r\n");
  EXPECT_EQ(StatusLine(3, pi, 751.04f), "3: 180.00度, 751.0mm\r\n");
}

TEST_F(CoreTest, StatusThreadShowsStoppedAfterItsLastCycle) {
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> shown;
  core.SetInfoSink([&](const std::string& left, const std::string&) {
    std::lock_guard lock(m);
    shown.push_back(left);
    cv.notify_all();
  });
  for (int i = 0; i < 8; ++i) CKelvaraSim::m_JointAngleL[i] = 0;
  CKelvaraSim::m_Stop = false;  // as while a run is active
  core.StartStatusThread();
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !shown.empty(); }));
    EXPECT_EQ(shown[0].rfind("1: 0.00度, ", 0), 0u) << shown[0];
    CKelvaraSim::m_Stop = true;
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] {
      return shown.back().find("停止中") != std::string::npos;
    }));
  }
  const std::string last = shown.back();
  // Six lines of the last cycle, then "停止中" on the seventh.
  std::size_t lines = 0;
  for (std::size_t p = 0; (p = last.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 6u);
  EXPECT_EQ(last.substr(last.size() - std::string("停止中").size()), "停止中");
  core.Shutdown();
}

TEST_F(CoreTest, MoversEndWhenNoRunIsActive) {
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  PoseList l, r;
  testing::internal::CaptureStdout();
  EXPECT_EQ(core.MoveRight(500, -300, 1000, r), CKelvaraCore::MoveResult::Interrupted);
  std::FILE* f = std::fopen("pass.txt", "w");
  std::fputs("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\n", f);
  std::fclose(f);
  EXPECT_EQ(core.PlayPass("pass.txt", false, l, r), CKelvaraCore::PlayResult::Interrupted);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("m_Kelvara.m_TargetAngleR[0] = "), std::string::npos);
  EXPECT_EQ(l.size(), 1u);
}

TEST(ObstacleCloud, GoalBoxIsOpen) {
  std::vector<SimObject> cloud;
  BuildObstacleCloud(cloud);
  // (300, -450, 720) is the first cube's centre in mm.
  EXPECT_TRUE(GoalOnObstacle(cloud, 330, -420, 750));
  EXPECT_FALSE(GoalOnObstacle(cloud, 340, -450, 720));
  EXPECT_FALSE(GoalOnObstacle(cloud, 800, 0, 300));
  // Saturated goal texts: no overflow, no hit.
  EXPECT_FALSE(GoalOnObstacle(cloud, INT_MIN, INT_MAX, INT_MIN));
  EXPECT_FALSE(GoalOnObstacle(cloud, INT_MAX, -450, 720));
}

namespace {
bool WaitReady(CKelvaraCore& core) {
  for (int i = 0; i < 6000 && !(core.RunActive() && CKelvaraSim::m_Ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return core.RunActive() && CKelvaraSim::m_Ready;
}

// Degrees between a joint reading and its target, the way the servo wraps it.
double ErrorDeg(double reading, double target) {
  const double pi = std::acos(-1.0);
  return std::abs(std::remainder(reading - target, 2 * pi)) * 180 / pi;
}

void ExpectArrived(const Shared<double> readings[8], const Shared<double> targets[8]) {
  for (int j = 0; j < 6; ++j) EXPECT_LE(ErrorDeg(readings[j], targets[j]), 1.5) << "joint " << j + 1;
}
}  // namespace

TEST_F(CoreTest, GoalMovesAndPlaybackArriveInAHeadlessRun) {
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  ASSERT_TRUE(core.Start(false));
  ASSERT_TRUE(WaitReady(core));
  PoseList l, r;
  testing::internal::CaptureStdout();

  EXPECT_EQ(core.MoveRight(500, -300, 1000, r), CKelvaraCore::MoveResult::Done);
  ASSERT_EQ(r.size(), 1u);
  ExpectArrived(CKelvaraSim::m_JointAngleR, CKelvaraSim::m_TargetAngleR);

  const std::uint32_t seed = 4;
  EXPECT_EQ(core.MoveLeft(450, 150, 1100, l, &seed), CKelvaraCore::MoveResult::Done);
  ExpectArrived(CKelvaraSim::m_JointAngleL, CKelvaraSim::m_TargetAngleL);

  fs::copy_file(fs::path(KELVARA_DATA_DIR) / "pass_sample.txt", "pass.txt");
  EXPECT_EQ(core.PlayPass("pass.txt", false, l, r), CKelvaraCore::PlayResult::Played);
  EXPECT_EQ(l.size(), 3u);
  ExpectArrived(CKelvaraSim::m_JointAngleL, CKelvaraSim::m_TargetAngleL);
  ExpectArrived(CKelvaraSim::m_JointAngleR, CKelvaraSim::m_TargetAngleR);

  const std::string out = testing::internal::GetCapturedStdout();
  // The left path is commanded from its last node down to node 0.
  const std::size_t last = out.rfind("tmpCSingleConfRRT.m_n_result[0].pos.m_theta[5] = ");
  EXPECT_NE(last, std::string::npos);
  EXPECT_LT(out.find("tmpCSingleConfRRT.m_n_result[1].pos.m_theta[0] = "), last);
  EXPECT_EQ(core.MoveLeft(0, 0, 0, l), CKelvaraCore::MoveResult::NoSolution);
  core.Shutdown();
}
