#pragma once

// Shared by the scene comparisons: the example scene, the configurations
// tested on it, and one way of timing a per-configuration test.

#include "ArmCollisionModel.h"
#include "ObstacleFile.h"
#include "compare_common.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace compare {

// The scene of scripts/make-scene.py that the build writes, or the file given
// as the program's first argument.
inline bool LoadScene(int argc, char** argv, CObstaclePoints& scene) {
  const std::string path = argc > 1 ? argv[1] : KELVARA_SCENE_FILE;
  std::string error;
  if (!LoadObstacleFile(path, scene, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::printf("scene: %s, %zu points\n", path.c_str(), scene.Size());
  return true;
}

// Configurations (radians) uniform in the planner's joint limits, as its
// random samples are: most of them free on the example scene.
inline std::vector<std::array<double, 6>> SceneConfigs(int count) {
  constexpr double kMin[6] = {-50, -86, -60, -180, -120, -180};
  constexpr double kMax[6] = {20, 80, 250, 180, 0, 180};
  const double pi = std::acos(-1.0);
  std::mt19937 gen(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::array<double, 6>> configs(count);
  for (auto& q : configs)
    for (int j = 0; j < 6; ++j) q[j] = (kMin[j] + unit(gen) * (kMax[j] - kMin[j])) * pi / 180.0;
  return configs;
}

// Median time of one configuration test (µs) for each of several tests:
// rounds of `block` configurations, the tests taking turns on the same ones.
template <typename... Tests>
std::array<double, sizeof...(Tests)> MedianMicros(const std::vector<std::array<double, 6>>& configs, int rounds,
                                                   int block, Tests&... tests) {
  constexpr std::size_t kTests = sizeof...(Tests);
  std::array<std::vector<double>, kTests> times;
  std::size_t next = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::size_t first = next;
    next = (next + block) % configs.size();
    std::size_t t = 0;
    const auto time = [&](auto& test) {
      const double t0 = ThreadSeconds();
      int hits = 0;
      for (int i = 0; i < block; ++i) hits += test(configs[(first + i) % configs.size()]);
      times[t++].push_back((ThreadSeconds() - t0) * 1e6 / block);
      Keep(hits);
    };
    (time(tests), ...);
  }
  std::array<double, kTests> medians{};
  for (std::size_t t = 0; t < kTests; ++t) medians[t] = Median(times[t]);
  return medians;
}

}  // namespace compare
