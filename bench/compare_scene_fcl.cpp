// The collision test of one configuration on the example scene, Kelvara's
// grid index against what a user would pick instead:
// - FCL with the scene in an octomap OcTree of 5 mm voxels and the arm's four
//   cylinders as FCL cylinders, as motion-planning frameworks test a
//   configuration against a point cloud; voxels move the boundary a little,
//   so the share of configurations with the same answer is printed too;
// - a nanoflann k-d tree over the same points, asked for the points in each
//   cylinder's bounding sphere, each decided by the arm model as the grid's
//   candidates are (the choice between the two indexes).
//   kelvara-compare-scene-fcl [SCENE]   (default: the scene the build writes)
#include "compare_scene_common.h"

#include <fcl/geometry/octree/octree.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>
#include <nanoflann.hpp>
#include <octomap/octomap.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The four cylinders of the arm model's configuration as FCL objects.
class FclArm {
 public:
  explicit FclArm(const CObstaclePoints& scene) {
    auto tree = std::make_shared<octomap::OcTree>(5.0);
    for (std::size_t i = 0; i < scene.Size(); ++i)
      tree->updateNode(octomap::point3d(static_cast<float>(scene.m_x[i]), static_cast<float>(scene.m_y[i]),
                                        static_cast<float>(scene.m_z[i])),
                       true);
    tree->updateInnerOccupancy();
    std::printf("fcl: octree of %zu leaves at 5 mm\n", tree->getNumLeafNodes());
    m_tree = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::OcTreed>(tree));
    const CArmCollisionModel model;
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, true);
      m_cylinders[k] = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::Cylinderd>(c.radius, c.length));
    }
  }

  bool Collides(const CArmCollisionModel& model) {
    for (int k = 0; k < 4; ++k) {
      const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, true);
      // FCL's cylinder stands on its centre along z.
      const Eigen::Vector3d axis(c.unit[0], c.unit[1], c.unit[2]);
      fcl::Transform3d pose = fcl::Transform3d::Identity();
      pose.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
      pose.translation() = Eigen::Vector3d(c.start[0], c.start[1], c.start[2]) + axis * (c.length / 2);
      m_cylinders[k]->setTransform(pose);
      m_cylinders[k]->computeAABB();
      fcl::CollisionRequestd request;
      fcl::CollisionResultd result;
      fcl::collide(m_cylinders[k].get(), m_tree.get(), request, result);
      if (result.isCollision()) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<fcl::CollisionObjectd> m_tree;
  std::unique_ptr<fcl::CollisionObjectd> m_cylinders[4];
};

// The scene's points for nanoflann.
struct Cloud {
  const CObstaclePoints& points;
  std::size_t kdtree_get_point_count() const { return points.Size(); }
  double kdtree_get_pt(std::size_t i, std::size_t dim) const {
    return dim == 0 ? points.m_x[i] : dim == 1 ? points.m_y[i] : points.m_z[i];
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3, std::size_t>;

// Receives the points of one bounding sphere and stops at the first that the
// model counts inside the arm.
class FirstHit {
 public:
  FirstHit(const CObstaclePoints& points, CArmCollisionModel& model, double radiusSq)
      : m_points(points), m_model(model), m_radiusSq(radiusSq) {}
  void init() {}
  void clear() {}
  std::size_t size() const { return 0; }
  bool full() const { return true; }
  double worstDist() const { return m_radiusSq; }
  bool addPoint(double distSq, std::size_t i) {
    if (distSq > m_radiusSq) return true;
    const double p[3] = {m_points.m_x[i], m_points.m_y[i], m_points.m_z[i]};
    if (m_model.PointCollides(p, true)) {
      m_hit = true;
      return false;
    }
    return true;
  }
  bool Hit() const { return m_hit; }

 private:
  const CObstaclePoints& m_points;
  CArmCollisionModel& m_model;
  double m_radiusSq;
  bool m_hit = false;
};

bool KdCollides(const KdTree& tree, const CObstaclePoints& points, CArmCollisionModel& model) {
  for (int k = 0; k < 4; ++k) {
    const CArmCollisionModel::CylinderGeometry c = model.CylinderAt(k, true);
    const double centre[3] = {c.start[0] + c.unit[0] * c.length / 2, c.start[1] + c.unit[1] * c.length / 2,
                              c.start[2] + c.unit[2] * c.length / 2};
    const double reach = std::hypot(c.length / 2, c.radius) + 1.0;
    FirstHit hit(points, model, reach * reach);
    tree.radiusSearchCustomCallback(centre, hit, nanoflann::SearchParams(32, 0.0f, false));
    if (hit.Hit()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CObstaclePoints scene;
  if (!compare::LoadScene(argc, argv, scene)) return 1;
  const auto configs = compare::SceneConfigs(2048);

  FclArm fcl(scene);
  const Cloud cloud{scene};
  KdTree kdTree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
  kdTree.buildIndex();

  int same = 0, kdDiffers = 0;
  for (const auto& q : configs) {
    CArmCollisionModel a, b;
    a.SetJointAngles(q.data());
    b.SetJointAngles(q.data());
    const bool ours = scene.Collides(a, true);
    same += fcl.Collides(a) == ours;
    kdDiffers += KdCollides(kdTree, scene, b) != ours;
  }
  const double share = static_cast<double>(same) / static_cast<double>(configs.size());
  std::printf("fcl: same answer as Kelvara on %d of %zu configurations (%.1f%%)\n", same, configs.size(),
              100.0 * share);
  std::printf("kd-tree: answers differ from the grid's on %d configurations\n", kdDiffers);

  CArmCollisionModel model;
  auto grid = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(scene.Collides(model, true));
  };
  auto octree = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(fcl.Collides(model));
  };
  auto kd = [&](const std::array<double, 6>& q) {
    model.SetJointAngles(q.data());
    return static_cast<int>(KdCollides(kdTree, scene, model));
  };
  const auto us = compare::MedianMicros(configs, 64, 64, grid, octree, kd);
  std::printf("scene: one configuration test, median  grid %.3f us  FCL OcTree %.2f us  k-d tree %.3f us\n", us[0],
              us[1], us[2]);
  char goal[96];
  std::snprintf(goal, sizeof goal, "<=0.1 (10x FCL's speed; same answer on %.1f%%)", 100.0 * share);
  compare::PrintRow("scene_test_vs_fcl_octree", us[0], us[1], "us/test", compare::Met(us[0] / us[1] <= 0.1), goal);
  compare::PrintRow("scene_grid_vs_kdtree", us[0], us[2], "us/test", "-", "the index kept: the faster");
  return kdDiffers == 0 ? 0 : 1;
}
