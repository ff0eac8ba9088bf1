#pragma once

// A shelf in front of the left arm for the motion comparisons: three boards, two sides and a
// back of points 10 mm apart (mm, robot frame), and hand goals in its lower bay that the left arm
// reaches from its Start target.

#include "ObstaclePoints.h"

namespace compare {

inline constexpr double kShelfFront = 450, kShelfBack = 750;  // x
inline constexpr double kShelfRight = -50, kShelfLeft = 450;  // y
inline constexpr double kShelfBoards[3] = {900, 1120, 1340};  // z of the bottom, middle and top boards
inline constexpr double kShelfStep = 10;

struct ShelfGoal {
  double x, y, z;
};
inline constexpr ShelfGoal kShelfGoals[] = {
    {550, 50, 1000},  {550, 50, 1030},  {550, 200, 1000}, {550, 200, 1030}, {600, 50, 1000}, {600, 50, 1030},
    {600, 200, 1000}, {600, 200, 1030}, {650, 50, 1030},  {650, 200, 1000}, {650, 200, 1030},
};

inline void AppendShelf(CObstaclePoints& points) {
  const auto count = [](double from, double to) { return static_cast<int>((to - from) / kShelfStep + 0.5); };
  const double bottom = kShelfBoards[0], top = kShelfBoards[2];
  for (double z : kShelfBoards)
    for (int i = 0; i <= count(kShelfFront, kShelfBack); ++i)
      for (int j = 0; j <= count(kShelfRight, kShelfLeft); ++j)
        points.Append(kShelfFront + i * kShelfStep, kShelfRight + j * kShelfStep, z);
  for (int k = 1; k < count(bottom, top); ++k) {
    const double z = bottom + k * kShelfStep;
    for (int i = 0; i <= count(kShelfFront, kShelfBack); ++i) {
      points.Append(kShelfFront + i * kShelfStep, kShelfRight, z);
      points.Append(kShelfFront + i * kShelfStep, kShelfLeft, z);
    }
    for (int j = 1; j < count(kShelfRight, kShelfLeft); ++j) points.Append(kShelfBack, kShelfRight + j * kShelfStep, z);
  }
  points.BuildIndex();
}

}  // namespace compare
