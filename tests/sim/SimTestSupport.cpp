/*
 * Sets up the simulator's static state for tests and polls conditions against a deadline.
 */
#include "SimTestSupport.h"

#include "ObstacleCloud.h"
#include "StartValues.h"

#include <cmath>
#include <thread>

void LoadStartValues() { WriteStartAngles(); }

void LoadObstacleCloud() {
  CKelvaraSim::m_Obstacles.clear();
  BuildObstacleCloud(CKelvaraSim::m_Obstacles);
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    // Tested only after cond fails, so cond runs at least once, even with a zero limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
