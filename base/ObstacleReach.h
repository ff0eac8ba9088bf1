#pragma once

// How far (mm) a box that the world puts around an obstacle point may stand beyond the point: half
// the diagonal of a 5 mm cell centred on it (4.33013 mm), and a hair for rounding. The planner
// widens every point by this much; the world's boxes stay within it.
inline constexpr double kObstaclePointReachMm = 4.3302;
