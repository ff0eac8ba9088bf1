#pragma once

#include <cstddef>
#include <vector>

// One box of a user's obstacle scene in the world: static geometry, no body.
struct SceneBox {
  double centre[3];  // m, world frame
  double sides[3];   // m
};

// The grid a scene's points are put on, mm. The example scenes sample their
// surfaces every 5 mm: cells of that size centred on the samples join into
// closed surfaces 5 mm thick, and no box reaches more than half a cell
// (4.3 mm on the diagonal) beyond the points the planner tests.
inline constexpr double kSceneCellMm = 5.0;
// Points farther than this from the robot (mm, on any axis) cannot reach it
// and would overflow the grid's cell numbers: they stay out of the world.
inline constexpr double kSceneReachMm = 1e7;

// Boxes covering the occupied cells of a grid of `cellMm` over the points
// (mm; the robot frame is the world frame in millimetres), whose origin puts
// the first point at a cell's centre. Each box is the union of whole cells,
// no two overlap, and together they are exactly the occupied cells: runs of
// cells along x are merged, then equal runs of neighbouring rows (y), then
// equal rectangles of neighbouring layers (z). `leftOut` receives the number
// of points beyond kSceneReachMm.
std::vector<SceneBox> SceneBoxesFromPoints(const double* x, const double* y, const double* z,
                                           std::size_t count, std::size_t& leftOut,
                                           double cellMm = kSceneCellMm);
