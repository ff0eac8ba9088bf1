#pragma once

#include <cstddef>
#include <vector>

// One box of a user's obstacle scene in the world: static geometry, no body.
struct SceneBox {
  double centre[3];  // m, world frame
  double sides[3];   // m
};

// The cells a scene's points are put in, mm. The example scenes sample their surfaces every
// 5 mm: cells of that size centred on the samples join into closed surfaces 5 mm thick.
inline constexpr double kSceneCellMm = 5.0;
// Points farther than this from the robot (mm, on any axis) cannot reach it
// and would overflow the grid's cell numbers: they stay out of the world.
inline constexpr double kSceneReachMm = 1e7;

// Boxes around the points (mm; the robot frame is the world frame in millimetres), none reaching
// farther than kObstaclePointReachMm beyond the points. The grid of `cellMm` whose cell (0, 0, 0)
// is centred on the first point kept gives the boxes wherever its cells' points reach all of the
// cell (a scene sampled on that grid, or more densely); the points of the other cells get cells
// centred on themselves, points that share their place within a cell (to a nanometre) one grid.
// Each grid's cells are merged: runs along x, then equal runs of neighbouring rows (y), then
// equal rectangles of neighbouring layers (z). Within a grid no two boxes overlap; boxes of
// different grids may. `leftOut` receives the number of points beyond kSceneReachMm.
std::vector<SceneBox> SceneBoxesFromPoints(const double* x, const double* y, const double* z,
                                           std::size_t count, std::size_t& leftOut,
                                           double cellMm = kSceneCellMm);
