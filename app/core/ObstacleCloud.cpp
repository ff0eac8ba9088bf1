/*
 * Makes obstacle cubes from fixed coordinates or from a depth image, checks a goal against their
 * centres and breaks a cube into points. A depth image goes through CountDepthGrid into cell
 * counts, which AppendGridCubes turns into cubes. Cubes are in metres, grid and points in
 * millimetres, and results are added to what the caller's containers already hold.
 */
#include "ObstacleCloud.h"

#include "DepthFile.h"

#include <cmath>

namespace {

SimObject CloudCube() {
  SimObject cube;
  cube.lx = cube.ly = cube.lz = 0.05;
  cube.m = 1.0;
  return cube;
}

}  // namespace

void BuildObstacleCloud(std::vector<SimObject>& obstacles) {
  SimObject cube = CloudCube();
  auto add = [&](double x, double y, double z) {
    cube.x = x;
    cube.y = y;
    cube.z = z;
    obstacles.push_back(cube);
  };
  // 18 in the row, 40 heights times 6 columns, and 30 times 2 in the bar make 318.
  obstacles.reserve(obstacles.size() + 318);
  for (int i = -9; i < 9; ++i) add(0.3, 50.0 * i / 1000, 0.72);
  for (int n = 730; n <= 1120; n += 10) {
    for (double y : {0.05, -0.05, 0.075, -0.075, 0.09, -0.09}) add(0.1, y, n / 1000.0);
  }
  // At n = 0 both calls give y = 0, so the bar's middle cube is there twice and counts twice.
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

void CountDepthGrid(const DepthFrame& frame, ObstacleGrid& grid) {
  const DepthCamera& camera = frame.camera;
  const RobotPointFilter robot(frame.left, frame.right);
  cv::Vec3d forward, right, down;
  CameraAxes(camera, forward, right, down);
  // Cell a spans x from 375 + 50a to 425 + 50a, and so on.
  const cv::Vec3d origin(400 - kGridCellMm / 2, -400 - kGridCellMm / 2, 800 - kGridCellMm / 2);
  const int cells[3] = {kGridA, kGridB, kGridC};
  std::size_t i = 0;
  for (int row = 0; row < camera.height; ++row) {
    // The forward axis has weight 1, so d is depth along that axis and not the length of the ray.
    const cv::Vec3d rowDir = forward + (row - camera.cy) / camera.fy * down;
    for (int col = 0; col < camera.width; ++col, ++i) {
      const double d = frame.depth[i];
      // Written as a negation so that NaN is skipped along with zero and negative depths.
      if (!(d > 0)) continue;
      const cv::Vec3d p = camera.position + d * (rowDir + (col - camera.cx) / camera.fx * right);
      int cell[3];
      bool inside = true;
      for (int k = 0; k < 3 && inside; ++k) {
        // Truncation would pull points just below the grid into cell 0: x = 360 gives -0.3, which
        // floor makes -1 and the range test rejects. That test runs on the double, so only values
        // that fit are cast to int.
        const double at = std::floor((p[k] - origin[k]) / kGridCellMm);
        inside = at >= 0 && at < cells[k];
        cell[k] = inside ? static_cast<int>(at) : 0;
      }
      if (inside && !robot.IsRobot(p)) ++grid.count[cell[0]][cell[1]][cell[2]];
    }
  }
}

void AppendGridCubes(const ObstacleGrid& grid, std::vector<SimObject>& obstacles) {
  SimObject cube = CloudCube();
  for (int a = 0; a < kGridA; ++a)
    for (int b = 0; b < kGridB; ++b)
      for (int c = 0; c < kGridC; ++c) {
        if (grid.count[a][b][c] <= 10) continue;
        cube.x = (400 + 50 * a) / 1000.0;
        cube.y = (50 * b - 400) / 1000.0;
        cube.z = (800 + 50 * c) / 1000.0;
        obstacles.push_back(cube);
      }
}

void AppendCubePoints(const SimObject& cube, CObstaclePoints& points) {
  // Each point stands for a cell of at most 4.9 mm a side around it: half the diagonal, 4.24 mm,
  // is within the points' reach.
  constexpr double kMostStepMm = 4.9;
  const double centre[3] = {1000 * cube.x, 1000 * cube.y, 1000 * cube.z};
  const double side[3] = {1000 * cube.lx, 1000 * cube.ly, 1000 * cube.lz};
  int n[3];
  for (int a = 0; a < 3; ++a) {
    // Returns before any point is appended; the bound on the side also keeps the count below
    // within int.
    if (!(side[a] > 0 && side[a] < 1e5 && std::isfinite(centre[a]))) return;  // no cube the engine holds
    // A 50 mm side gives 10.2, rounded up to 11 points about 4.55 mm apart.
    n[a] = static_cast<int>(std::ceil(side[a] / kMostStepMm));
  }
  for (int k = 0; k < n[2]; ++k)
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        const int at[3] = {i, j, k};
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = centre[a] - side[a] / 2 + side[a] * (at[a] + 0.5) / n[a];
        points.Append(p[0], p[1], p[2]);
      }
}
