#pragma once

// Hand goals (mm, robot frame) that the left arm reaches from its Start target both with the
// built-in points and in the README scene, spread over its workspace; the motion comparisons
// share them.

namespace compare {

struct HandGoal {
  double x, y, z;
};
inline constexpr HandGoal kSceneGoals[] = {
    {350, 200, 1100}, {400, 150, 1250}, {450, 100, 1150}, {450, 200, 1250}, {500, 50, 1200},
    {500, 150, 1300}, {550, 50, 1250},  {550, 300, 1250}, {600, 150, 1250}, {650, -100, 750},
    {650, 50, 1300},  {700, -150, 700}, {700, -100, 950}, {700, 0, 1250},   {700, 250, 1300},
    {750, -150, 750}, {750, -100, 1050}, {750, 50, 1200}, {750, 200, 1250}, {750, 350, 1300},
};

}  // namespace compare
