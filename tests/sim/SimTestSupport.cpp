#include "SimTestSupport.h"

#include <cmath>
#include <thread>

void LoadStartValues() {
  const double initL[6] = {19, 64, -51, 0, -5.74, -89.96};
  const double targetL[6] = {0, -67, 229, 0, -5.74, -89.96};
  const double initR[6] = {180, -124, -34, 0, 0, 0};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 6; ++i) {
    CKelvaraSim::m_InitAngleL[i] = initL[i] * pi / 180;
    CKelvaraSim::m_TargetAngleL[i] = targetL[i] * pi / 180;
    CKelvaraSim::m_InitAngleR[i] = initR[i] * pi / 180;
    CKelvaraSim::m_TargetAngleR[i] = initR[i] * pi / 180;
  }
}

void LoadObstacleCloud() {
  auto& list = CKelvaraSim::m_Obstacles;
  list.clear();
  SimObject cube;
  cube.lx = cube.ly = cube.lz = 0.05;
  cube.m = 1.0;
  auto add = [&](double x, double y, double z) {
    cube.x = x;
    cube.y = y;
    cube.z = z;
    list.push_back(cube);
  };
  for (int i = -9; i <= 8; ++i) add(0.3, 50.0 * i / 1000, 0.72);
  for (int n = 730; n <= 1120; n += 10)
    for (double y : {0.05, -0.05, 0.075, -0.075, 0.09, -0.09}) add(0.1, y, n / 1000.0);
  for (int n = 0; n <= 290; n += 10) {
    add(0.1, n / 1000.0, 1.2);
    add(0.1, -n / 1000.0, 1.2);
  }
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
