#include "ObstaclePoints.h"

#include "ArmCollisionModel.h"
#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

using Config = std::array<double, 6>;  // radians

// A file of this process's own (CTest runs test programs in parallel).
fs::path TempFile(const std::string& name) {
  return fs::path(testing::TempDir()) / ("kelvara_obstacles_" + std::to_string(getpid()) + "_" + name);
}

fs::path WriteFile(const std::string& name, const std::string& text) {
  const fs::path path = TempFile(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

// Configurations the planner tests: inside the joint limits, one step beyond
// them (nodes may lie there), and anywhere on the circle.
std::vector<Config> RandomConfigs(int count, unsigned seed) {
  constexpr double kMin[6] = {-50, -86, -60, -180, -120, -180};
  constexpr double kMax[6] = {20, 80, 250, 180, 0, 180};
  const double pi = std::acos(-1.0);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Config> configs(count);
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < 6; ++j) {
      const bool wild = i % 5 == 4;
      const double lo = wild ? -180.0 : kMin[j] - 10.0, hi = wild ? 180.0 : kMax[j] + 10.0;
      configs[i][j] = (lo + unit(gen) * (hi - lo)) * pi / 180.0;
    }
  }
  return configs;
}

int HitTotal(const CArmCollisionModel& model) {
  int total = 0;
  for (int k = 0; k < 6; ++k) total += model.m_hitCount[k];
  return total;
}

// The index's answer against the walk's for every configuration, with the
// left and the right arm; each colliding test counts exactly one hit. Returns
// how many tests collided.
int ExpectIndexAgrees(const CObstaclePoints& points, const std::vector<Config>& configs,
                      const std::string& scene) {
  EXPECT_TRUE(points.HasIndex()) << scene;
  int collisions = 0;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    for (const bool leftArm : {true, false}) {
      CArmCollisionModel indexed, walked;
      indexed.SetJointAngles(configs[i].data());
      walked.SetJointAngles(configs[i].data());
      const bool walk = points.CollidesPointByPoint(walked, leftArm);
      EXPECT_EQ(points.Collides(indexed, leftArm), walk)
          << scene << ", configuration " << i << (leftArm ? ", left arm" : ", right arm");
      EXPECT_EQ(HitTotal(indexed), walk ? 1 : 0) << scene << ", configuration " << i;
      collisions += walk;
    }
  }
  return collisions;
}

// Points on and next to the boundary of every cylinder of configuration q:
// start points (where the model's angle is not a number), end-cap centres and
// rims, the side surface, the start plane, the axis itself, and a hair inside
// and outside each of them.
void AppendBoundaryPoints(const Config& q, CObstaclePoints& points) {
  CArmCollisionModel model;
  model.SetJointAngles(q.data());
  for (int k = 0; k < 4; ++k) {
    const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, true);
    // Two unit vectors across the axis.
    const double helper[3] = {std::fabs(c.unit[0]) < 0.9 ? 1.0 : 0.0, std::fabs(c.unit[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    double e1[3] = {c.unit[1] * helper[2] - c.unit[2] * helper[1], c.unit[2] * helper[0] - c.unit[0] * helper[2],
                    c.unit[0] * helper[1] - c.unit[1] * helper[0]};
    const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1) v /= n1;
    const double e2[3] = {c.unit[1] * e1[2] - c.unit[2] * e1[1], c.unit[2] * e1[0] - c.unit[0] * e1[2],
                          c.unit[0] * e1[1] - c.unit[1] * e1[0]};
    const auto add = [&](double along, double across1, double across2) {
      points.Append(c.start[0] + c.unit[0] * along + e1[0] * across1 + e2[0] * across2,
                    c.start[1] + c.unit[1] * along + e1[1] * across1 + e2[1] * across2,
                    c.start[2] + c.unit[2] * along + e1[2] * across1 + e2[2] * across2);
    };
    for (const double hair : {0.0, 1e-9, -1e-9, 1e-6, -1e-6}) {
      add(hair, 0, 0);                                   // the start point
      add(c.length + hair, 0, 0);                        // the end cap's centre
      add(c.length / 2, c.radius + hair, 0);             // the side
      add(c.length / 3, 0, -(c.radius + hair));
      add(c.length / 2, (c.radius + hair) * std::sqrt(0.5), (c.radius + hair) * std::sqrt(0.5));
      add(c.length + hair, c.radius + hair, 0);          // the end rim
      add(hair, c.radius / 2, 0);                        // the start plane
      add(hair, c.radius + hair, 0);                     // the start rim
      add(c.length / 2, hair * 100, 0);                  // on and next to the axis
    }
  }
}

TEST(ObstacleIndex, AgreesWithTheWalkOnATableOfScenes) {
  const std::vector<Config> configs = RandomConfigs(400, 11);
  // Configurations whose cylinders the boundary points are taken from, and
  // neighbours a rounding step away, so that both sides of each rounding show.
  std::vector<Config> boundaryConfigs;
  for (int i = 0; i < 4; ++i) {
    for (const double nudge : {0.0, 1e-12, -1e-12, 1e-7}) {
      Config q = configs[i];
      for (double& v : q) v += nudge;
      boundaryConfigs.push_back(q);
    }
  }
  const Config notANumber = {std::nan(""), 0, 0, 0, 0, 0};
  const Config infinite = {0, std::numeric_limits<double>::infinity(), 0, 0, 0, 0};

  struct Scene {
    std::string name;
    CObstaclePoints points;
    std::vector<Config> configs;
  };
  std::vector<Scene> scenes;
  scenes.push_back({"empty", {}, configs});

  Scene single{"single point on the left hand's path", {}, configs};
  single.points.Append(500, 150, 1000);
  scenes.push_back(single);

  for (int i = 0; i < 4; ++i) {
    Scene boundary{"boundary points of configuration " + std::to_string(i), {}, boundaryConfigs};
    AppendBoundaryPoints(configs[i], boundary.points);
    scenes.push_back(boundary);
    // Each boundary point alone, so that no other point decides for it.
    for (std::size_t p = 0; p < boundary.points.Size(); p += 7) {
      Scene alone{boundary.name + ", point " + std::to_string(p), {}, {boundaryConfigs.begin() + 4 * i,
                                                                     boundaryConfigs.begin() + 4 * i + 4}};
      alone.points.Append(boundary.points.m_x[p], boundary.points.m_y[p], boundary.points.m_z[p]);
      scenes.push_back(alone);
    }
  }

  Scene duplicates{"duplicates and far points", {}, configs};
  for (int copy = 0; copy < 50; ++copy) duplicates.points.Append(500, 150, 1000);
  AppendBuiltInObstacles(duplicates.points);
  AppendBuiltInObstacles(duplicates.points);
  duplicates.points.Append(1e9, 0, 0);
  duplicates.points.Append(-1e300, 1e300, 1e300);
  scenes.push_back(duplicates);

  int collisions = 0, tests = 0;
  for (Scene& scene : scenes) {
    scene.configs.push_back(notANumber);
    scene.configs.push_back(infinite);
    scene.points.BuildIndex();
    collisions += ExpectIndexAgrees(scene.points, scene.configs, scene.name);
    tests += 2 * static_cast<int>(scene.configs.size());
  }
  // The table holds both answers in plenty.
  EXPECT_GT(collisions, tests / 10);
  EXPECT_LT(collisions, tests * 9 / 10);
}

TEST(ObstacleIndex, AgreesWithTheWalkOnTheExampleScene) {
  CObstaclePoints scene;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(KELVARA_SCENE_FILE, scene, error)) << error;
  EXPECT_GT(scene.Size(), 90000U);
  const std::vector<Config> configs = RandomConfigs(600, 12);
  const int collisions = ExpectIndexAgrees(scene, configs, "example scene");
  EXPECT_GT(collisions, 50);
  EXPECT_LT(collisions, 2 * 600 - 50);
}

// Copies of a point, side by side or among others, are held once: a scene of many copies
// answers every test as the scene of each point once does, counting the same hits.
TEST(ObstacleIndex, CopiesAreHeldOnce) {
  CObstaclePoints copies, distinct;
  const double near[3][3] = {{300, 150, 1000}, {500, 150, 1000}, {300, 150.5, 1000}};
  for (const auto& p : near) distinct.Append(p[0], p[1], p[2]);
  distinct.Append(0.0, 40, 800);
  for (int copy = 0; copy < 100000; ++copy) {
    const auto& p = near[copy % 3 == 2 ? 0 : copy % 3];  // 300 150 1000 twice as often
    copies.Append(p[0], p[1], p[2]);
    if (copy == 10) copies.Append(near[2][0], near[2][1], near[2][2]);
    // Zero and minus zero are the same point; so are copies out of every arm's reach.
    copies.Append(copy % 2 == 0 ? 0.0 : -0.0, 40, 800);
    copies.Append(1e9, 0, 0);
  }
  copies.BuildIndex();
  distinct.BuildIndex();
  EXPECT_EQ(copies.IndexedPoints(), 4U);
  EXPECT_EQ(distinct.IndexedPoints(), 4U);

  const std::vector<Config> configs = RandomConfigs(300, 13);
  EXPECT_GT(ExpectIndexAgrees(copies, configs, "copies"), 20);
  for (std::size_t i = 0; i < configs.size(); ++i) {
    for (const bool leftArm : {true, false}) {
      CArmCollisionModel a, b;
      a.SetJointAngles(configs[i].data());
      b.SetJointAngles(configs[i].data());
      EXPECT_EQ(copies.Collides(a, leftArm), distinct.Collides(b, leftArm)) << i;
      for (int k = 0; k < 6; ++k) EXPECT_EQ(a.m_hitCount[k], b.m_hitCount[k]) << i << " segment " << k;
    }
  }
}

// The first point inside the arm in the set's order, as the checker names it: the index gives
// the walk's, copies and all, and counts no hit.
TEST(ObstacleIndex, FirstInsideIsTheWalksFirst) {
  CObstaclePoints example;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(KELVARA_SCENE_FILE, example, error)) << error;
  // Points on and around the cylinders of a few configurations, each several times over in a
  // shuffled order, so that the first inside is often a later copy's original.
  const std::vector<Config> configs = RandomConfigs(200, 14);
  CObstaclePoints boundary;
  for (int i = 0; i < 4; ++i) AppendBoundaryPoints(configs[i], boundary);
  std::vector<std::size_t> order;
  for (int copy = 0; copy < 5; ++copy)
    for (std::size_t i = 0; i < boundary.Size(); ++i) order.push_back(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(15));
  CObstaclePoints copies;
  for (const std::size_t i : order) copies.Append(boundary.m_x[i], boundary.m_y[i], boundary.m_z[i]);

  int found = 0;
  for (CObstaclePoints* indexed : {&example, &copies}) {
    CObstaclePoints walked = *indexed;
    indexed->BuildIndex();
    walked.Append(0, 0, -1e9);  // out of reach: it only makes the set walk
    for (std::size_t c = 0; c < configs.size(); ++c) {
      for (const bool leftArm : {true, false}) {
        CArmCollisionModel a, b;
        a.SetJointAngles(configs[c].data());
        b.SetJointAngles(configs[c].data());
        std::size_t fromIndex = 0, fromWalk = 0;
        const bool inside = indexed->FirstInside(a, leftArm, fromIndex);
        ASSERT_EQ(walked.FirstInside(b, leftArm, fromWalk), inside) << c;
        EXPECT_EQ(inside, indexed->CollidesPointByPoint(b, leftArm)) << c;
        if (inside) {
          EXPECT_EQ(fromIndex, fromWalk) << c;
        }
        EXPECT_EQ(HitTotal(a), 0);
        found += inside;
      }
    }
  }
  EXPECT_GT(found, 40);
}

TEST(ObstacleIndex, PointsAddedAfterTheIndexAreWalked) {
  CObstaclePoints points;
  points.Append(0, 0, 0);
  points.BuildIndex();
  ASSERT_TRUE(points.HasIndex());
  points.Append(500, 150, 1000);
  EXPECT_FALSE(points.HasIndex());
  const Config q = {0, 0, 0, 0, 0, 0};
  CArmCollisionModel a, b;
  a.SetJointAngles(q.data());
  b.SetJointAngles(q.data());
  EXPECT_EQ(points.Collides(a, true), points.CollidesPointByPoint(b, true));
}

std::string WithoutHitCounters(const std::string& console) {
  std::istringstream in(console);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("[", 0) != 0) kept += line + "\n";
  return kept;
}

// The built-in points given as a file: the same tree, node for node, and the
// same console lines but for the hit counters that a failed search prints.
TEST(ObstacleScene, BuiltInPointsAsAFilePlanTheSamePath) {
  CObstaclePoints builtIn;
  AppendBuiltInObstacles(builtIn);
  std::string text = "# the built-in points\n";
  for (std::size_t i = 0; i < builtIn.Size(); ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", builtIn.m_x[i], builtIn.m_y[i], builtIn.m_z[i]);
    text += line;
  }
  const fs::path file = WriteFile("builtin.xyz", text);
  CObstaclePoints scene;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(file, scene, error)) << error;
  ASSERT_EQ(scene.Size(), 88U);

  struct Goal {
    int x, y, z;
  };
  // Free space, near the obstacle row, and a goal whose search gives up.
  const Goal goals[] = {{450, 150, 1100}, {650, 100, 780}, {550, 250, 820}};
  int failures = 0;
  for (const Goal& g : goals) {
    for (const std::uint32_t seed : {1u, 2u, 5u}) {
      CSingleConfRRT plain, fromFile;
      InitRandom(seed);
      testing::internal::CaptureStdout();
      const LeftMovePlanResult expected = PlanLeftMove(plain, g.x, g.y, g.z);
      const std::string plainOut = testing::internal::GetCapturedStdout();
      InitRandom(seed);
      testing::internal::CaptureStdout();
      const LeftMovePlanResult result = PlanLeftMove(fromFile, g.x, g.y, g.z, &scene);
      const std::string fileOut = testing::internal::GetCapturedStdout();
      const std::string what = std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.z) +
                               " seed " + std::to_string(seed);
      EXPECT_EQ(result, expected) << what;
      failures += result == LeftMovePlanResult::kNoPath;
      EXPECT_EQ(WithoutHitCounters(fileOut), WithoutHitCounters(plainOut)) << what;
      ASSERT_EQ(fromFile.m_tree.size(), plain.m_tree.size()) << what;
      ASSERT_EQ(fromFile.m_n_result.size(), plain.m_n_result.size()) << what;
      for (std::size_t i = 0; i < plain.m_n_result.size(); ++i) {
        EXPECT_EQ(fromFile.m_n_result[i].m_parent, plain.m_n_result[i].m_parent) << what;
        for (int j = 0; j < 6; ++j)
          EXPECT_EQ(fromFile.m_n_result[i].pos.m_theta[j], plain.m_n_result[i].pos.m_theta[j]) << what;
      }
      // The scene stays the caller's: nothing was appended to the planner's set.
      EXPECT_TRUE(fromFile.m_obstacle_x.empty());
    }
  }
  EXPECT_GT(failures, 0);  // the give-up path was compared too
  fs::remove(file);
}

struct FileCase {
  const char* name;
  std::string_view text;
  const char* error;  // after "PATH:"; empty when the file loads
  std::size_t points;
};

TEST(ObstacleFile, ReadsPointsAndNamesTheLineOfAnError) {
  const FileCase cases[] = {
      {"blanks", "1 2 3\n4\t5\t6\n  7   8 9  \n", "", 3},
      {"commas", "1,2,3\n4, 5, 6\n7 ,8 , 9\n", "", 3},
      {"comments", "# x y z\n\n1 2 3 # first\n   \n#\n4 5 6", "", 2},
      {"exporters' forms", "1.000000000000000000e+02 -2.5e-1 +3\r\n.5 5. -0\r\n", "", 2},
      {"tiny and large values", "1e-400 1e300 -1e300\n", "", 1},
      {"empty", "", "", 0},
      {"letters", "1 2 3\nx y z\n", "2: expected three numbers", 0},
      {"two numbers", "1 2 3\n\n4 5\n", "3: expected three numbers", 0},
      {"four numbers", "1 2 3 4\n", "1: expected three numbers", 0},
      {"trailing text", "1 2 3mm\n", "1: expected three numbers", 0},
      {"two commas", "1,,2,3\n", "1: expected three numbers", 0},
      {"trailing comma", "1,2,3,\n", "1: expected three numbers", 0},
      {"double sign", "1 +-2 3\n", "1: expected three numbers", 0},
      {"hexadecimal", "0x10 2 3\n", "1: expected three numbers", 0},
      {"not a number", "1 2 3\n4 nan 6\n", "2: not a finite number", 0},
      {"infinite", "inf 2 3\n", "1: not a finite number", 0},
      {"overflow", "1 2 1e999\n", "1: not a finite number", 0},
      {"zero byte", "1 2 3\n4 5\0 6\n"sv, "2: expected three numbers", 0},
  };
  for (const FileCase& c : cases) {
    const fs::path path = WriteFile("case.xyz", std::string(c.text));
    CObstaclePoints points;
    points.Append(9, 9, 9);  // replaced on success, emptied on failure
    std::string error;
    const bool ok = LoadObstacleFile(path, points, error);
    EXPECT_EQ(ok, *c.error == '\0') << c.name;
    EXPECT_EQ(error, *c.error == '\0' ? "" : path.string() + ":" + c.error) << c.name;
    EXPECT_EQ(points.Size(), c.points) << c.name;
    EXPECT_TRUE(!ok || points.HasIndex()) << c.name;
    fs::remove(path);
  }

  CObstaclePoints points;
  std::string error;
  EXPECT_FALSE(LoadObstacleFile(testing::TempDir(), points, error));
  EXPECT_EQ(error, testing::TempDir() + ": not a regular file");
  EXPECT_FALSE(LoadObstacleFile(TempFile("missing.xyz"), points, error));
  EXPECT_EQ(error, TempFile("missing.xyz").string() + ": No such file or directory");
}

TEST(ObstacleFile, ValuesAndLineNumbersAcrossReadBlocks) {
  // Lines long enough that the reader's blocks end inside them.
  std::string text;
  const int lines = 60000;
  for (int i = 0; i < lines; ++i)
    text += std::to_string(i) + ".25, " + std::to_string(-i) + "   " + std::to_string(i % 7) + "\n";
  text += "1 2\n";
  const fs::path path = WriteFile("long.xyz", text);
  CObstaclePoints points;
  std::string error;
  EXPECT_FALSE(LoadObstacleFile(path, points, error));
  EXPECT_EQ(error, path.string() + ":" + std::to_string(lines + 1) + ": expected three numbers");

  text.resize(text.size() - 4);
  const fs::path good = WriteFile("long.xyz", text);
  ASSERT_TRUE(LoadObstacleFile(good, points, error)) << error;
  ASSERT_EQ(points.Size(), static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; i += 997) {
    EXPECT_EQ(points.m_x[i], i + 0.25);
    EXPECT_EQ(points.m_y[i], -i);
    EXPECT_EQ(points.m_z[i], i % 7);
  }

  // A line longer than the reader takes is refused, not read without end.
  const fs::path huge = WriteFile("long.xyz", "1 2 3\n" + std::string(3 << 20, '1') + " 2 3\n");
  EXPECT_FALSE(LoadObstacleFile(huge, points, error));
  EXPECT_EQ(error, huge.string() + ":2: line too long");
  fs::remove(huge);
}

}  // namespace
