// Kinematics costs: forward kinematics, the Move buttons' goal conversion, and the planner's
// per-node collision test (one configuration against its 88 obstacle points).
#include "ArmCollisionModel.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"
#include "SingleConfRRT.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kTableSize = 256;

std::vector<std::array<float, 6>> RandomPostures() {
  std::mt19937 gen(17);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  std::vector<std::array<float, 6>> table(kTableSize);
  for (auto& q : table)
    for (float& v : q) v = u(gen);
  return table;
}

// Goals the left arm can reach: robot-frame hand poses in millimetres and degrees.
std::vector<std::array<float, 6>> ReachableGoals() {
  std::vector<std::array<float, 6>> goals;
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> x(250, 650), y(-100, 500), z(700, 1300), a(-60, 60);
  while (goals.size() < kTableSize) {
    std::array<float, 6> g = {x(gen), y(gen), z(gen), a(gen), a(gen), a(gen)};
    std::array<float, 6> scratch = g;
    float q[6];
    if (LeftGoalToJoints(q, scratch.data())) goals.push_back(g);
  }
  return goals;
}

// The planner's built-in obstacle set, in its order, as the planner builds it.
std::vector<std::array<double, 3>> PlannerPoints() {
  CSingleConfRRT planner;
  planner.BuildObstacles();
  std::vector<std::array<double, 3>> points;
  for (size_t i = 0; i < planner.m_obstacle_x.size(); ++i)
    points.push_back({planner.m_obstacle_x[i], planner.m_obstacle_y[i], planner.m_obstacle_z[i]});
  return points;
}

std::vector<std::array<double, 6>> RandomConfigurations() {
  std::mt19937 gen(29);
  const double pi = std::acos(-1.0);
  std::uniform_real_distribution<double> u(-pi, pi);
  std::vector<std::array<double, 6>> table(kTableSize);
  for (auto& q : table)
    for (double& v : q) v = u(gen);
  return table;
}

// Reference for the ratios: one sine and one cosine of a varying angle.
void BM_SinCosReference(benchmark::State& state) {
  double a = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::sin(a) + std::cos(a));
    a += 0.001;
  }
}
BENCHMARK(BM_SinCosReference);

void BM_ForwardKinematics(benchmark::State& state) {
  const auto postures = RandomPostures();
  size_t i = 0;
  float pose[6];
  for (auto _ : state) {
    ForwardKinematics(postures[i].data(), pose);
    benchmark::DoNotOptimize(pose);
    i = (i + 1) % postures.size();
  }
}
BENCHMARK(BM_ForwardKinematics);

void BM_LeftGoalToJoints(benchmark::State& state) {
  const auto goals = ReachableGoals();
  size_t i = 0;
  float q[6];
  for (auto _ : state) {
    std::array<float, 6> goal = goals[i];
    benchmark::DoNotOptimize(LeftGoalToJoints(q, goal.data()));
    benchmark::DoNotOptimize(q);
    i = (i + 1) % goals.size();
  }
}
BENCHMARK(BM_LeftGoalToJoints);

// Every one of the 88 points tested, whatever the answers.
void BM_SetJointAnglesAnd88Points(benchmark::State& state) {
  const auto configs = RandomConfigurations();
  const auto points = PlannerPoints();
  CArmCollisionModel model;
  size_t i = 0;
  for (auto _ : state) {
    model.SetJointAngles(configs[i].data());
    int hits = 0;
    for (const auto& p : points) hits += model.PointCollides(p.data(), true);
    benchmark::DoNotOptimize(hits);
    i = (i + 1) % configs.size();
  }
}
BENCHMARK(BM_SetJointAnglesAnd88Points);

// As the planner tests a node: stop at the first colliding point.
void BM_PlannerNodeTest(benchmark::State& state) {
  const auto configs = RandomConfigurations();
  const auto points = PlannerPoints();
  CArmCollisionModel model;
  size_t i = 0;
  for (auto _ : state) {
    model.SetJointAngles(configs[i].data());
    bool free = true;
    for (const auto& p : points)
      if (model.PointCollides(p.data(), true)) {
        free = false;
        break;
      }
    benchmark::DoNotOptimize(free);
    i = (i + 1) % configs.size();
  }
}
BENCHMARK(BM_PlannerNodeTest);

void BM_SetJointAngles(benchmark::State& state) {
  const auto configs = RandomConfigurations();
  CArmCollisionModel model;
  size_t i = 0;
  for (auto _ : state) {
    model.SetJointAngles(configs[i].data());
    benchmark::ClobberMemory();
    i = (i + 1) % configs.size();
  }
}
BENCHMARK(BM_SetJointAngles);

}  // namespace
