#include "KelvaraCore.h"
#include "PassFile.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace {
double WrapDeg(double rad) {
  const double pi = std::acos(-1.0);
  return std::abs(std::remainder(rad, 2 * pi)) * 180 / pi;
}

void ExpectInitialPosture(int cycle) {
  for (int i = 0; i < 6; ++i) {
    const double hingeL = JointSign[i] * CKelvaraSim::m_JointAngleL[i];
    const double hingeR = JointSign[i] * CKelvaraSim::m_JointAngleR[i];
    EXPECT_LE(WrapDeg(hingeL - CKelvaraSim::m_InitAngleL[i]), 1.5) << "cycle " << cycle << " L" << i;
    EXPECT_LE(WrapDeg(hingeR - CKelvaraSim::m_InitAngleR[i]), 1.5) << "cycle " << cycle << " R" << i;
  }
}
}  // namespace

TEST(CoreStress, HundredStartStopCycles) {
  RunDirectory dir;
  CKelvaraSim sim;
  CKelvaraSim::m_GUI = false;
  CKelvaraSim::m_Stop = true;
  CKelvaraCore core(sim);
  // A sanitizer may start a helper thread of its own at the first thread
  // start; it must not take one of the names counted below.
  std::thread([] {}).join();
  const std::string cycleThreads = "kv-cycle", lastThreads = "kv-last";
  // Every thread that a Start starts carries the name of the thread that called it.
  const auto start = [&](const std::string& name, bool manual) {
    NameThisThread(name);
    const bool ok = core.Start(manual);
    NameThisThread("stress-test");
    return ok;
  };
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(testing::Message() << "cycle " << i);
    // Even cycles: manual, so that the arms stay in the initial posture once there.
    ASSERT_TRUE(start(cycleThreads, i % 2 == 0));
    ASSERT_TRUE(core.RunActive());
    if (i % 2 == 0 || i % 5 == 1) {
      // Most runs reach their initial posture before they are stopped ...
      ASSERT_TRUE(WaitFor([&] { return core.RunReady(); }, 60s));
      if (i % 2 == 0) ExpectInitialPosture(i);
    } else {
      // ... the others are stopped at once or a moment into the run.
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
    core.Stop();
    EXPECT_FALSE(core.RunActive());
    ASSERT_TRUE(WaitFor([&] { return !CKelvaraCoreAccess::SimRunning(core); }, 30s))
        << "the run did not end";
    EXPECT_FALSE(CKelvaraSim::m_Ready);
    EXPECT_TRUE(CKelvaraSim::m_Stop);
    EXPECT_EQ(CKelvaraSim::m_Obstacles.size(), 318u);
  }
  // A run after the cycles: the status displays of the earlier runs see it
  // running when they wake, yet only its own display stays.
  ASSERT_TRUE(start(lastThreads, true));
  EXPECT_TRUE(WaitFor([&] { return ThreadsNamed(cycleThreads) == 0; }, 3s))
      << ThreadsNamed(cycleThreads) << " threads of the earlier runs are still there";
  EXPECT_EQ(ThreadsNamed(lastThreads), 2);  // its simulation and its status display
  core.Stop();
  EXPECT_TRUE(WaitFor([&] { return ThreadsNamed(lastThreads) == 0; }, 3s));
  core.Shutdown();
  EXPECT_FALSE(CKelvaraCoreAccess::SimThreadExists(core));
  EXPECT_EQ(CKelvaraCoreAccess::Workers(core), 0u);
}

namespace {
bool AllFinite(const Shared<double> values[8]) {
  for (int j = 0; j < 8; ++j)
    if (!std::isfinite(values[j].load())) return false;
  return true;
}
}  // namespace

TEST(CoreStress, PassFileOfHundredThousandLinesIsReadWhole) {
  RunDirectory dir;
  WritePassFile("long.txt", 100000);
  PoseList left, right;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(ReadPassFile("long.txt", left, right), PassReadResult::kRead);
  std::printf("100000 lines read in %.0f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  ASSERT_EQ(left.size(), 100000u);
  ASSERT_EQ(right.size(), 100000u);
  EXPECT_EQ(left[0][3], 0.0f);
  EXPECT_EQ(left[99999][3], kPassSwing);
  EXPECT_EQ(right[99998][3], 0.0f);
  EXPECT_EQ(right[99999][0], 3.1415927f);
}

// Values that are no finite single-precision angle end the line's parse: the
// pose keeps the previous line's values from there on, the run steps on and
// the playback reaches its end.
TEST(HostileValues, PassFileValuesInAHeadlessRun) {
  RunDirectory dir;
  const char* start = "0,-1.1693706,3.9968039,0,-0.1001819,-1.5700982";
  const char* startR = "3.1415927,-2.1642083,-0.5934119,0,0,0";
  std::FILE* f = std::fopen("hostile.txt", "w");
  std::fprintf(f, "Left:%s,Right:%s\n", start, startR);
  std::fprintf(f, "Left:inf,0,0,0,0,0,Right:0,0,0,0,0,0\n");
  std::fprintf(f, "Left:0,nan,0,0,0,0,Right:0,0,0,0,0,0\n");
  std::fprintf(f, "Left:0,-1.1693706,1e300,0,0,0,Right:0,0,0,0,0,0\n");
  std::fprintf(f, "Left:%s,Right:3.1415927,-1e300,0,0,0,0\n", start);
  std::fprintf(f, "Left:%s,Right:%s,inf,nan\n", start, startR);
  std::fprintf(f, "Left:-0.1,-1.1693706,3.9968039,0.3,-0.1001819,-1.5700982,Right:%s\n", startR);
  std::fclose(f);

  CKelvaraSim sim;
  CKelvaraSim::m_GUI = false;
  CKelvaraSim::m_Stop = true;
  CKelvaraCore core(sim);
  ASSERT_TRUE(core.Start(false));
  ASSERT_TRUE(WaitFor([&] { return core.RunReady(); }, 60s));
  PoseList left, right;
  testing::internal::CaptureStdout();
  const bool played =
      core.PlayPass("hostile.txt", false, left, right) == CKelvaraCore::PlayResult::Played;
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(played);
  ASSERT_EQ(left.size(), 7u);
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_TRUE(std::isfinite(left[i][j]) && std::isfinite(right[i][j])) << "pose " << i;
    }
  }
  EXPECT_EQ(left[1], left[0]);                    // stopped at "inf"
  EXPECT_EQ(left[2][0], 0.0f);                    // taken before "nan"
  EXPECT_EQ(left[2][1], left[1][1]);
  EXPECT_EQ(left[3][1], -1.1693706f);             // taken before "1e300"
  EXPECT_EQ(left[3][2], left[2][2]);
  EXPECT_EQ(right[4][0], 3.1415927f);             // taken before "-1e300"
  EXPECT_EQ(right[4][1], right[3][1]);
  EXPECT_EQ(console.find("inf"), std::string::npos);
  EXPECT_EQ(console.find("nan"), std::string::npos);
  // The last pose was reached: the simulation went on stepping throughout.
  EXPECT_TRUE(core.RunActive());
  EXPECT_NEAR(CKelvaraSim::m_JointAngleL[3], 0.3, 0.03);
  EXPECT_TRUE(AllFinite(CKelvaraSim::m_JointAngleL) && AllFinite(CKelvaraSim::m_JointAngleR));
  core.Shutdown();
}
