#include "KelvaraCore.h"
#include "ObstacleCloud.h"
#include "RunDirectoryTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
// Each test runs in a run directory of its own, with the panel's files.
class CoreTest : public RunDirectoryTest {};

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
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  ASSERT_TRUE(core.Start(false));
  ASSERT_TRUE(core.WaitReady());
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

// A FIFO would block the open for ever and a directory is not the file: both
// count as a file that cannot be opened.
TEST_F(CoreTest, OnlyRegularFilesCountAsTheRunDirectorysFiles) {
  enum Kind { kDirectory, kFifo };
  for (Kind kind : {kDirectory, kFifo}) {
    SCOPED_TRACE(kind == kDirectory ? "directory" : "FIFO");
    auto make = [&](const char* name) {
      fs::remove(name);
      if (kind == kDirectory) fs::create_directory(name);
      else ASSERT_EQ(::mkfifo(name, 0600), 0);
    };
    CKelvaraSim sim;
    CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);

    make("RobotParam.txt");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(core.Start(false));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RobotParam.txtの読み込みに失敗"),
              std::string::npos);
    core.Stop();

    fs::remove_all("depth1.txt");
    make("depth1.txt");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(core.Start(false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "障害物情報のファイルが読み込めません\n");
    EXPECT_FALSE(core.RunActive());
    core.Shutdown();
    fs::remove_all("RobotParam.txt");
    fs::remove_all("depth1.txt");
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "RobotParam.txt", "RobotParam.txt");
    fs::copy_file(fs::path(KELVARA_DATA_DIR) / "depth1.txt", "depth1.txt");
  }
}

// Two lines that differ in the right arm's sixth value only: the playback must
// not take an arrival judged on the first line's targets for the second's.
TEST_F(CoreTest, ArrivalIsJudgedOnTheWholeNewTargets) {
  {
    std::FILE* f = std::fopen("race6.txt", "w");
    std::fputs("Left:0,-1.17,4.0,0,-0.1,-1.57,Right:3.14,-2.16,-0.59,0,0,0\n"
               "Left:0,-1.17,4.0,0,-0.1,-1.57,Right:3.14,-2.16,-0.59,0,0,1.5\n", f);
    std::fclose(f);
  }
  CKelvaraSim sim;
  CKelvaraSim::m_GUI = false;
  CKelvaraCore core(sim);
  PoseList l, r;
  for (int run = 0; run < 40; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(core.Start(false));
    ASSERT_TRUE(core.WaitReady());
    testing::internal::CaptureStdout();
    const auto played = core.PlayPass("race6.txt", false, l, r);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(played, CKelvaraCore::PlayResult::Played);
    EXPECT_NEAR(CKelvaraSim::m_JointAngleR[5], 1.5, 1.5 * std::acos(-1.0) / 180);
    core.Stop();
    core.JoinSimulation();
  }
  core.Shutdown();
}

namespace {
// The joint readings of both arms, degrees.
std::vector<double> ReadingsDeg() {
  std::vector<double> q;
  for (int j = 0; j < 6; ++j) q.push_back(CKelvaraSim::m_JointAngleL[j] * 180 / std::acos(-1.0));
  for (int j = 0; j < 6; ++j) q.push_back(CKelvaraSim::m_JointAngleR[j] * 180 / std::acos(-1.0));
  return q;
}

std::vector<double> RightMoveIn(CKelvaraCore::Clock clock) {
  CKelvaraSim sim;
  CKelvaraSim::m_GUI = false;
  CKelvaraCore core(sim, clock);
  PoseList r;
  EXPECT_TRUE(core.Start(false));
  EXPECT_TRUE(core.WaitReady());
  testing::internal::CaptureStdout();
  EXPECT_EQ(core.MoveRight(500, -300, 1000, r), CKelvaraCore::MoveResult::Done);
  testing::internal::GetCapturedStdout();
  const std::vector<double> q = ReadingsDeg();
  core.Shutdown();
  return q;
}
}  // namespace

// The same Move in simulated and in real time ends in the same posture.
TEST_F(CoreTest, SimulatedAndRealTimeAgree) {
  const std::vector<double> simulated = RightMoveIn(CKelvaraCore::Clock::Simulated);
  const std::vector<double> real = RightMoveIn(CKelvaraCore::Clock::RealTime);
  for (int j = 0; j < 12; ++j) EXPECT_NEAR(simulated[j], real[j], 1.5) << "joint " << j;
  EXPECT_GT(CKelvaraSim::m_StepCount, 0u);
}

// In simulated time the waits step the world: the dwell of a Pause is a
// number of steps, a run that is not ready in time is reported so, and Stop
// ends the run at once.
TEST_F(CoreTest, SimulatedTimeWaitsStepTheWorld) {
  CKelvaraSim sim;
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_StepSize = 0.01;
  ASSERT_TRUE(core.Start(false));
  EXPECT_TRUE(core.RunActive());
  EXPECT_FALSE(core.WaitReady(0.5));  // the initial posture takes over a second
  EXPECT_NEAR(static_cast<double>(CKelvaraSim::m_StepCount), 50, 1);
  ASSERT_TRUE(core.WaitReady(60));
  const std::uint64_t before = CKelvaraSim::m_StepCount;
  EXPECT_TRUE(core.Pause(1000));
  EXPECT_EQ(CKelvaraSim::m_StepCount - before, 100u);
  EXPECT_TRUE(core.Advance(0.255));
  EXPECT_EQ(CKelvaraSim::m_StepCount - before, 126u);
  // A poll hook that says stop interrupts the wait.
  {
    CKelvaraCore::PollScope scope(core, [] { return false; });
    EXPECT_FALSE(core.Advance(10));
    EXPECT_LT(CKelvaraSim::m_StepCount - before, 126u + 300u);
  }
  core.Stop();
  EXPECT_FALSE(core.RunActive());
  EXPECT_FALSE(CKelvaraSim::m_Ready);
  EXPECT_FALSE(core.Advance(1));
  // A new Start builds a new run on the same world.
  ASSERT_TRUE(core.Start(false));
  EXPECT_TRUE(core.WaitReady(60));
  core.Shutdown();
  EXPECT_FALSE(core.RunActive());
}

// A move commanded before the robot has reached its initial posture is not
// reported done by the step that completes the posture: it waits until the
// arm has really been driven to its targets.
TEST_F(CoreTest, AMoveBeforeReadyWaitsForTheArmItself) {
  CKelvaraSim sim;
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_StepSize = 0.01;
  ASSERT_TRUE(core.Start(false));
  PoseList r;
  testing::internal::CaptureStdout();
  EXPECT_EQ(core.MoveRight(500, -300, 1000, r), CKelvaraCore::MoveResult::Done);
  testing::internal::GetCapturedStdout();
  ExpectArrived(CKelvaraSim::m_JointAngleR, CKelvaraSim::m_TargetAngleR);
  core.Shutdown();
}

// A wait longer than the step counter can count is refused, not cut to nothing.
TEST_F(CoreTest, AnAdvanceBeyondTheStepCounterIsRefused) {
  CKelvaraSim sim;
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_StepSize = 0.01;
  ASSERT_TRUE(core.Start(false));
  const std::uint64_t before = CKelvaraSim::m_StepCount;
  for (double seconds : {1e19, 1e300, HUGE_VAL}) EXPECT_FALSE(core.Advance(seconds)) << seconds;
  EXPECT_EQ(CKelvaraSim::m_StepCount, before);
  EXPECT_TRUE(CKelvaraSim::m_StepCount == before && core.RunActive());
  core.Shutdown();
}

// A safe motion in a headless run: planned from the readings, followed by the servo to the goal
// configuration within 0.05 degrees, the targets showing the followed trajectory meanwhile.
TEST_F(CoreTest, AMotionIsFollowedToItsGoal) {
  CKelvaraSim sim;
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_StepSize = 0.01;
  ASSERT_TRUE(core.Start(false));
  ASSERT_TRUE(core.WaitReady());
  // Straight after the initial posture: the arm is still on its way to Start's targets, and
  // the motion starts from wherever it is.
  testing::internal::CaptureStdout();
  TimedMotion motion;
  const double t0 = CKelvaraSim::m_SimTime;
  const CKelvaraCore::MoveResult result = core.MoveAlong(true, 500, 50, 1200, 1, nullptr, TimingLimits(), motion);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(result, CKelvaraCore::MoveResult::Done) << out << MotionFailureText(motion.plan, true);
  EXPECT_EQ(out.rfind("left motion: duration ", 0), 0u) << out;
  const JointVector& goal = motion.shortened.back();
  for (int j = 0; j < 6; ++j) {
    EXPECT_LE(std::fabs(std::remainder(CKelvaraSim::m_JointAngleL[j] - goal[j], 2 * M_PI)), kFollowArrival) << j;
    EXPECT_NEAR(std::remainder(CKelvaraSim::m_TargetAngleL[j] - goal[j], 2 * M_PI), 0.0, 1e-12) << j;
  }
  // Arrival comes soon after the trajectory's end.
  EXPECT_LT(CKelvaraSim::m_SimTime - t0, motion.trajectory.Duration() + 1.0);
  core.Shutdown();
}

namespace {
// The largest difference (rad) between the left arm's readings and its timed trajectory at the
// same moment, over the world steps while the arm follows it.
struct TrackingProbe {
  const GoalMotion* motion = nullptr;
  double worst = 0.0;
  std::uint64_t steps = 0;
  static void OnStep(void* self) {
    auto& p = *static_cast<TrackingProbe*>(self);
    if (CKelvaraSim::m_FollowL.load() == nullptr || p.motion == nullptr) return;
    double q[6];
    p.motion->trajectory.Sample(CKelvaraSim::m_SimTime - CKelvaraSim::m_FollowStartL, q);
    for (int j = 0; j < 6; ++j)
      p.worst = std::max(p.worst, std::fabs(std::remainder(CKelvaraSim::m_JointAngleL[j] - q[j], 2 * M_PI)));
    ++p.steps;
  }
};
}  // namespace

// Every step a run accepts follows the timed trajectory within the arrival band, all the way:
// long steps included, and a fast acceleration limit too.
TEST_F(CoreTest, AMotionIsTrackedWithinTheBandAtEveryStep) {
  struct Case {
    double step;
    double accel;
  };
  for (const Case c : {Case{0.01, 1.0}, Case{0.05, 1.0}, Case{0.1, 1.0}, Case{1.0, 1.0}, Case{0.01, 100.0}}) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << ", accel " << c.accel);
    CKelvaraSim sim;
    CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
    CKelvaraSim::m_StepSize = c.step;
    ASSERT_TRUE(core.Start(false));
    ASSERT_TRUE(core.WaitReady());
    CKelvaraCore::MoveOutcome outcome;
    TrackingProbe probe;
    probe.motion = &outcome.single;
    CKelvaraSim::SetStepObserver(&TrackingProbe::OnStep, &probe);
    CKelvaraCore::MoveOrder order;
    order.goal[0].position[0] = 500;
    order.goal[0].position[1] = 50;
    order.goal[0].position[2] = 1200;
    order.seed = 1;
    order.limits.acceleration = c.accel;
    testing::internal::CaptureStdout();
    const CKelvaraCore::MoveResult result = core.MoveTo(order, outcome);
    testing::internal::GetCapturedStdout();
    CKelvaraSim::SetStepObserver(nullptr, nullptr);
    EXPECT_EQ(result, CKelvaraCore::MoveResult::Done);
    EXPECT_GT(probe.steps, 0u);
    EXPECT_LE(probe.worst, kFollowArrival) << probe.worst * 180 / M_PI << " degrees";
    core.Shutdown();
  }
}
