#pragma once

#include "ArmCollisionModel.h"
#include "ObstaclePoints.h"

#include <cstdint>
#include <functional>
#include <vector>

// One configuration of one arm: joint angles 1 to 6 in degrees.
struct CJointPos {
  double m_theta[6] = {};
};

// One node of the planner's tree.
struct CRRTNode {
  CJointPos pos;
  std::int32_t m_parent = 0;  // index in the tree of the node this one was grown from
  std::int32_t m_depth = 0;   // steps from the root
};

// Single-tree RRT in the joint space of the left arm (degrees): fixed
// 10-degree steps, goal bias, goal tolerance of 10 degrees, and every new node
// tested against the built-in obstacle points, or against a user's scene when
// m_scene is set. One planner per request.
class CSingleConfRRT {
 public:
  static constexpr double kStepLength = 10.0;
  static constexpr double kGoalTolerance = 10.0;
  static constexpr int kAttemptsPerExtend = 20;
  static constexpr int kGiveUpCalls = 8002;
  static constexpr int kProgressEvery = 200;
  // Samples between two calls of m_poll.
  static constexpr int kPollEvery = 256;
  static constexpr double kWrap = 360.0;
  // Joint limits of the left arm, degrees.
  static constexpr double kThetaMin[6] = {-50, -86, -60, -180, -120, -180};
  static constexpr double kThetaMax[6] = {20, 80, 250, 180, 0, 180};

  // Plan's single wrap of one angle (degrees): one turn up when below min,
  // then one turn down when above max. True when the result lies in
  // [min, max]; never for an angle that is not a number.
  static bool WrapIntoLimits(double& angle, double min, double max);

  // Reseeds the process-wide random source from the calendar time.
  CSingleConfRRT();
  CSingleConfRRT(const CSingleConfRRT&) = delete;
  CSingleConfRRT& operator=(const CSingleConfRRT&) = delete;

  // start and goal are wrapped into the joint limits in place. True when a
  // path was found; m_n_result then holds it, goal end first. False when no
  // path was found, or the search was interrupted (m_interrupted).
  bool Plan(double start[6], double goal[6], double goal_bias);
  bool SetStartGoal(const double start[6], const double goal[6]);
  bool Search();
  void Extend();
  unsigned Nearest(const CJointPos& sample);
  CJointPos Steer(const CJointPos& base_pos, const CJointPos& sample);
  static double Distance(const CJointPos& a, const CJointPos& b);
  bool IsCollisionFree(const CRRTNode& node);
  void BuildObstacles();

  // Appends a node to m_tree; the tree grows through here so that the
  // nearest-node scan sees every node.
  void AddNode(const CRRTNode& node);

  std::vector<CRRTNode> m_n_result;
  std::vector<CRRTNode> m_tree;
  double m_goal_bias = 0.0;
  CRRTNode m_start;
  CRRTNode m_goal;
  bool m_reached = false;
  std::uint8_t m_left_arm = 0;
  double m_theta_min[6] = {};
  double m_theta_max[6] = {};
  CArmCollisionModel m_collision;
  // The built-in set, which Plan appends at every call, walked in its order.
  CObstaclePoints m_obstacles;
  // Its columns under the names the planner has always given them.
  std::vector<double>& m_obstacle_x = m_obstacles.m_x;
  std::vector<double>& m_obstacle_y = m_obstacles.m_y;
  std::vector<double>& m_obstacle_z = m_obstacles.m_z;
  // A user's scene, owned by the caller: when set, Plan leaves the built-in
  // set alone and every node is tested against the scene instead.
  const CObstaclePoints* m_scene = nullptr;
  // Asked every kPollEvery samples of a search when set (a caller that must
  // answer Ctrl-C, say): false stops the search, which then fails with
  // m_interrupted set and prints nothing more. While it answers true, or is
  // unset, the search and its console lines are what they would be without it.
  std::function<bool()> m_poll;
  bool m_interrupted = false;

 private:
  bool WrapIntoLimits(double& angle, int joint) const;
  void ExtractPath();
  void SyncScanColumns();
  std::uint64_t m_samples = 0;  // samples drawn by this search, for m_poll

  // The tree's joint angles again, one contiguous column per joint, so that
  // the nearest-node scan streams through memory.
  std::vector<double> m_scan[6];
};
