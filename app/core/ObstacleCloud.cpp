#include "ObstacleCloud.h"

void BuildObstacleCloud(std::vector<SimObject>& obstacles) {
  SimObject cube;
  cube.lx = cube.ly = cube.lz = 0.05;
  cube.m = 1.0;
  auto add = [&](double x, double y, double z) {
    cube.x = x;
    cube.y = y;
    cube.z = z;
    obstacles.push_back(cube);
  };
  obstacles.reserve(obstacles.size() + 318);
  for (int i = -9; i < 9; ++i) add(0.3, 50.0 * i / 1000, 0.72);
  for (int n = 730; n <= 1120; n += 10) {
    for (double y : {0.05, -0.05, 0.075, -0.075, 0.09, -0.09}) add(0.1, y, n / 1000.0);
  }
  for (int n = 0; n < 300; n += 10) {
    add(0.1, n / 1000.0, 1.2);
    add(0.1, -n / 1000.0, 1.2);
  }
}

bool GoalOnObstacle(const std::vector<SimObject>& obstacles, int a, int b, int c) {
  // In double precision: a goal saturated to INT_MIN or INT_MAX would
  // overflow int in a - 40 or a + 40.
  const double da = a, db = b, dc = c;
  for (const SimObject& o : obstacles) {
    const double x = 1000 * o.x, y = 1000 * o.y, z = 1000 * o.z;
    if (da - 40 < x && x < da + 40 && db - 40 < y && y < db + 40 && dc - 40 < z && z < dc + 40)
      return true;
  }
  return false;
}
