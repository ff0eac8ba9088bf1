// The collision test of one configuration on the example scene (about
// 100,000 points): the grid index against the walk over every point, the
// same scene with many copies of its points against it without them, and the
// planning time on the scene for a fixed table of goals and seeds; and loading the example
// scene from the triangles of its table and boxes against loading its .xyz file.
//   kelvara-compare-scene [SCENE]   (default: the scene the build writes)
#include "LeftMovePlan.h"
#include "Random.h"
#include "compare_scene_common.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct HandGoal {
  int x, y, z;
};
// Goals in free space, goals reached only around the first box, and goals
// that no path reaches (their searches give up).
constexpr HandGoal kGoals[] = {
    {450, 0, 1050}, {550, 0, 1050}, {550, -150, 950}, {650, -150, 850},
    {750, -150, 950}, {650, -150, 750}, {650, 150, 950},
};
constexpr int kSeeds = 5;

}  // namespace

int main(int argc, char** argv) {
  CObstaclePoints scene;
  if (!compare::LoadScene(argc, argv, scene)) return 1;
  const auto configs = compare::SceneConfigs(2048);

  // The answers first: the index must give the walk's on every configuration.
  int collide = 0, differ = 0;
  for (const auto& q : configs) {
    CArmCollisionModel a, b;
    a.SetJointAngles(q.data());
    b.SetJointAngles(q.data());
    const bool walk = scene.CollidesPointByPoint(a, true);
    collide += walk;
    differ += scene.Collides(b, true) != walk;
  }
  std::printf("scene: %zu configurations in the joint limits, %d collide; index and walk differ on %d\n",
              configs.size(), collide, differ);
  if (differ != 0) return 1;

  CArmCollisionModel model;
  auto indexed = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(scene.Collides(model, true));
  };
  auto walked = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(scene.CollidesPointByPoint(model, true));
  };
  const auto us = compare::MedianMicros(configs, 48, 32, indexed, walked);
  std::printf("scene: one configuration test, median  index %.3f us  walk %.1f us\n", us[0], us[1]);
  compare::PrintRow("scene_test_vs_bruteforce", us[0], us[1], "us/test", compare::Met(us[0] / us[1] <= 0.01),
                    "<=0.01 (100x the walk's speed)");

  // Copies of points: the scene ten times over and a million copies of one point beside the
  // left arm's way, against the scene with that point once. The index holds each point once,
  // so the tests of both cost the same; only loading sees the copies.
  CObstaclePoints heavy, distinct;
  for (int copy = 0; copy < 10; ++copy)
    for (std::size_t i = 0; i < scene.Size(); ++i) heavy.Append(scene.m_x[i], scene.m_y[i], scene.m_z[i]);
  for (int copy = 0; copy < 1000000; ++copy) heavy.Append(300, 150, 1000);
  for (std::size_t i = 0; i < scene.Size(); ++i) distinct.Append(scene.m_x[i], scene.m_y[i], scene.m_z[i]);
  distinct.Append(300, 150, 1000);
  double t0 = compare::ThreadSeconds();
  heavy.BuildIndex();
  const double heavyIndexMs = (compare::ThreadSeconds() - t0) * 1e3;
  t0 = compare::ThreadSeconds();
  distinct.BuildIndex();
  const double distinctIndexMs = (compare::ThreadSeconds() - t0) * 1e3;
  auto heavyTest = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(heavy.Collides(model, true));
  };
  auto distinctTest = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(distinct.Collides(model, true));
  };
  // Whichever test runs first on a block of configurations pays for bringing them into the
  // cache: each order once, and the mean of both.
  const auto first = compare::MedianMicros(configs, 48, 32, heavyTest, distinctTest);
  const auto second = compare::MedianMicros(configs, 48, 32, distinctTest, heavyTest);
  const double copies[2] = {(first[0] + second[1]) / 2, (first[1] + second[0]) / 2};
  std::printf("scene: %zu points with copies (index %.0f ms) against %zu (index %.0f ms): median test %.3f us "
              "against %.3f us\n",
              heavy.Size(), heavyIndexMs, distinct.Size(), distinctIndexMs, copies[0], copies[1]);
  compare::PrintRow("scene_duplicates_vs_distinct", copies[0], copies[1], "us/test",
                    compare::Met(copies[0] / copies[1] <= 1.2), "<=1.2 (copies cost the tests nothing)");

  // The example scene as a mesh: its surfaces sampled every 5 mm give the .xyz file's points.
  {
    std::vector<double> meshMs, xyzMs;
    CObstaclePoints fromMesh, fromXyz;
    for (int round = 0; round < 7; ++round) {
      for (const bool mesh : {true, false}) {
        std::string error;
        const double t0 = compare::ThreadSeconds();
        if (!LoadObstacleFile(mesh ? KELVARA_SCENE_MESH : KELVARA_SCENE_FILE, mesh ? fromMesh : fromXyz, error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        (mesh ? meshMs : xyzMs).push_back((compare::ThreadSeconds() - t0) * 1e3);
      }
    }
    const auto sorted = [](const CObstaclePoints& set) {
      std::vector<std::array<double, 3>> p;
      for (std::size_t i = 0; i < set.Size(); ++i) p.push_back({set.m_x[i], set.m_y[i], set.m_z[i]});
      std::sort(p.begin(), p.end());
      return p;
    };
    const bool same = sorted(fromMesh) == sorted(fromXyz);
    std::printf("scene: loaded as a mesh, %zu points (%s the .xyz file's): median %.1f ms against %.1f ms\n",
                fromMesh.Size(), same ? "the same as" : "NOT", compare::Median(meshMs), compare::Median(xyzMs));
    if (!same) return 1;
    compare::PrintRow("mesh_load_vs_xyz", compare::Median(meshMs), compare::Median(xyzMs), "ms/load", "-",
                      "context: the README scene's STL (with its index) against its .xyz");
  }

  // Whole plans as kelvara-cli plan --obstacles makes them.
  std::vector<double> ms;
  int solved = 0;
  for (const HandGoal& g : kGoals) {
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
      double seconds = 0;
      bool ok = false;
      {
        compare::QuietStdout quiet;
        const double t0 = compare::ThreadSeconds();
        CSingleConfRRT planner;
        InitRandom(seed);
        ok = PlanLeftMove(planner, g.x, g.y, g.z, &scene) == LeftMovePlanResult::kPlanned;
        seconds = compare::ThreadSeconds() - t0;
      }
      solved += ok;
      ms.push_back(seconds * 1e3);
      std::printf("plan: %d %d %d seed %u  %s  %.2f ms\n", g.x, g.y, g.z, seed, ok ? "solved " : "gave up", seconds * 1e3);
    }
  }
  const double median = compare::Median(ms);
  char goal[96];
  std::snprintf(goal, sizeof goal, "context: median of %zu plans, %d solved", ms.size(), solved);
  compare::PrintRow("plan_scene_ms", median, 1.0, "ms/plan", "-", goal);
  return 0;
}
