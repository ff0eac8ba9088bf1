#pragma once

// Shared by the validity comparisons: the configurations of the left arm that one validity test
// is timed on, the right arm held at its Start target, on the example scene.

#include "ArmValidity.h"
#include "MotionPlanner.h"

#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace compare {

struct ValidityTable {
  std::vector<std::array<double, 6>> configs;
  int valid = 0;  // how many of them the robot's shapes find valid
  int draws = 0, validDraws = 0;  // the uniform draws made, and how many of them were valid
};

// `count` configurations (radians) of the left arm, uniform within its motion limits, in a fixed
// order: of the draws, the valid ones (robot's shapes, right arm at `other`) are kept until they
// make `validShare` of the table, the others until they make the rest, so that most of the table
// is what a planner keeps testing (free samples) and the test's early exits are not all it times.
inline ValidityTable ValidityConfigs(const ArmSurroundings& robot, const double other[6], int count,
                                     double validShare) {
  const ArmLimits& limits = MotionLimits(true);
  std::mt19937 gen(47);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int wantValid = static_cast<int>(validShare * count + 0.5);
  const int wantInvalid = count - wantValid;
  ValidityTable table;
  int invalid = 0;
  // Bounded: a scene where hardly anything is valid ends with a smaller table.
  for (int draw = 0; draw < 200 * count && table.valid + invalid < count; ++draw) {
    std::array<double, 6> q{};
    for (int j = 0; j < 6; ++j) q[j] = limits.min[j] + unit(gen) * (limits.max[j] - limits.min[j]);
    const bool valid = ArmConfigurationValid(true, q.data(), other, robot);
    ++table.draws;
    table.validDraws += valid;
    if (valid ? table.valid >= wantValid : invalid >= wantInvalid) continue;
    table.configs.push_back(q);
    valid ? ++table.valid : ++invalid;
  }
  return table;
}

}  // namespace compare
