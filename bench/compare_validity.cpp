// One validity test of an arm configuration with the robot's own shapes (ArmShapes::kRobot: the
// left arm's bodies against the scene's points widened to their boxes, the right arm's bodies,
// the torso, the head and the shoulder columns) against the same call with the planner's
// cylinders (ArmShapes::kPlanner): the same scene (about 100,000 points, indexed), the same
// configurations, the right arm held at its Start target on both sides.
//   kelvara-compare-validity [SCENE]   (default: the scene the build writes)
#include "compare_scene_common.h"
#include "compare_validity_common.h"

#include <cstdio>

int main(int argc, char** argv) {
  CObstaclePoints scene;
  if (!compare::LoadScene(argc, argv, scene)) return 1;
  ArmSurroundings robot = RobotSurroundings();
  robot.obstacles = &scene;
  ArmSurroundings cylinders;
  cylinders.obstacles = &scene;
  const JointVector other = StartTarget(false);

  const compare::ValidityTable table = compare::ValidityConfigs(robot, other.data(), 2048, 0.8);
  int cylindersValid = 0, agree = 0;
  for (const auto& q : table.configs) {
    const bool a = ArmConfigurationValid(true, q.data(), other.data(), robot);
    const bool b = ArmConfigurationValid(true, q.data(), other.data(), cylinders);
    cylindersValid += b;
    agree += a == b;
  }
  std::printf("validity: %zu configurations within the left arm's limits, valid with the robot's shapes %d (%.0f%%; "
              "%d of %d uniform draws were), with the cylinders %d; same answer on %d\n",
              table.configs.size(), table.valid, 100.0 * table.valid / static_cast<double>(table.configs.size()),
              table.validDraws, table.draws, cylindersValid, agree);

  auto robotTest = [&](const std::array<double, 6>& q) {
    return static_cast<int>(ArmConfigurationValid(true, q.data(), other.data(), robot));
  };
  auto cylinderTest = [&](const std::array<double, 6>& q) {
    return static_cast<int>(ArmConfigurationValid(true, q.data(), other.data(), cylinders));
  };
  // A first pass brings the configurations and the scene's cells into the cache for both.
  compare::MedianMicros(table.configs, 16, 128, robotTest, cylinderTest);
  const auto us = compare::MedianMicros(table.configs, 96, 64, robotTest, cylinderTest);
  std::printf("validity: one test, median  robot's shapes %.3f us  cylinders %.3f us\n", us[0], us[1]);
  compare::PrintRow("valid_robot_vs_cylinders", us[0], us[1], "us/test", compare::Met(us[0] / us[1] <= 1.5),
                    "<=1.5 (robot's shapes, both arms, torso, head, 100k-point scene, over the cylinders)");
  return table.configs.empty() ? 1 : 0;
}
