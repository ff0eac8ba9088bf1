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
