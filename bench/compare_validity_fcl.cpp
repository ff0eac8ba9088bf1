// One validity test with the robot's own shapes against FCL on the same shapes: the left arm's
// moving bodies as fcl::Capsule, the right arm's (held at its Start target) as capsules too, the
// torso and the head's boxes as fcl::Box, the lenses as fcl::Sphere, the shoulder columns as
// capsules, and every scene point as an fcl::Sphere of the point's reach (the box the world puts
// around it may stand that far from it) in FCL's dynamic AABB tree. A yes/no collision query on
// both sides, stopping at the first contact: the same question, so the answers must agree.
//   kelvara-compare-validity-fcl [SCENE]   (default: the scene the build writes)
#include "RobotShapes.h"
#include "compare_scene_common.h"
#include "compare_validity_common.h"

#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A capsule's pose for FCL, whose capsule stands on its centre along z.
fcl::Transform3d CapsulePose(const Capsule& c) {
  const cv::Vec3d d = c.b - c.a;
  const double length = cv::norm(d);
  const Eigen::Vector3d axis =
      length > 0.0 ? Eigen::Vector3d(d[0] / length, d[1] / length, d[2] / length) : Eigen::Vector3d(0, 0, 1);
  fcl::Transform3d pose = fcl::Transform3d::Identity();
  pose.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis).toRotationMatrix();
  const cv::Vec3d mid = 0.5 * (c.a + c.b);
  pose.translation() = Eigen::Vector3d(mid[0], mid[1], mid[2]);
  return pose;
}

std::unique_ptr<fcl::CollisionObjectd> CapsuleObject(const Capsule& c) {
  auto object = std::make_unique<fcl::CollisionObjectd>(
      std::make_shared<fcl::Capsuled>(c.radius, cv::norm(c.b - c.a)), CapsulePose(c));
  object->computeAABB();
  return object;
}

struct FirstContact {
  bool hit = false;
};

// The broad phase's pairs: the narrow phase on each until the first contact.
bool Narrow(fcl::CollisionObjectd* a, fcl::CollisionObjectd* b, void* data) {
  auto* contact = static_cast<FirstContact*>(data);
  fcl::CollisionRequestd request;
  fcl::CollisionResultd result;
  fcl::collide(a, b, request, result);
  contact->hit = result.isCollision();
  return contact->hit;
}

class FclRobot {
 public:
  FclRobot(const CObstaclePoints& scene, const double right[6]) {
    auto reach = std::make_shared<fcl::Sphered>(kObstaclePointReachMm);
    m_points.reserve(scene.Size());
    for (std::size_t i = 0; i < scene.Size(); ++i) {
      fcl::Transform3d pose = fcl::Transform3d::Identity();
      pose.translation() = Eigen::Vector3d(scene.m_x[i], scene.m_y[i], scene.m_z[i]);
      m_points.push_back(std::make_unique<fcl::CollisionObjectd>(reach, pose));
      m_points.back()->computeAABB();
      m_scene.registerObject(m_points.back().get());
    }
    m_scene.setup();
    // The fixed parts as the robot's shapes describe them.
    for (const FixedPart& part : RobotFixedParts()) {
      std::unique_ptr<fcl::CollisionObjectd> object;
      if (part.kind == FixedPart::Kind::kBox) {
        const cv::Vec3d size = part.hi - part.lo, centre = 0.5 * (part.hi + part.lo);
        fcl::Transform3d pose = fcl::Transform3d::Identity();
        pose.translation() = Eigen::Vector3d(centre[0], centre[1], centre[2]);
        object = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::Boxd>(size[0], size[1], size[2]), pose);
        object->computeAABB();
      } else if (part.kind == FixedPart::Kind::kSphere) {
        fcl::Transform3d pose = fcl::Transform3d::Identity();
        pose.translation() = Eigen::Vector3d(part.capsule.a[0], part.capsule.a[1], part.capsule.a[2]);
        object = std::make_unique<fcl::CollisionObjectd>(std::make_shared<fcl::Sphered>(part.capsule.radius), pose);
        object->computeAABB();
      } else {
        object = CapsuleObject(part.capsule);
      }
      m_parts.push_back(std::move(object));
    }
    Capsule bodies[kArmBodies];
    ArmBodyCapsules(false, right, bodies);
    for (int k = kFirstMovingBody; k < kArmBodies; ++k) m_right.push_back(CapsuleObject(bodies[k]));
    ArmBodyCapsules(true, right, bodies);  // any configuration: the left bodies' shapes
    for (int k = 0; k < kArmBodies; ++k)
      m_left[k] = std::make_unique<fcl::CollisionObjectd>(
          std::make_shared<fcl::Capsuled>(bodies[k].radius, cv::norm(bodies[k].b - bodies[k].a)));
  }

  // Whether the left arm at q touches a point's sphere, a fixed part or the right arm.
  bool Collides(const double q[6]) {
    Capsule bodies[kArmBodies];
    ArmBodyCapsules(true, q, bodies);
    for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
      m_left[k]->setTransform(CapsulePose(bodies[k]));
      m_left[k]->computeAABB();
    }
    for (int k = kFirstMovingBody; k < kArmBodies; ++k) {
      FirstContact contact;
      m_scene.collide(m_left[k].get(), &contact, Narrow);
      if (contact.hit) return true;
    }
    const std::vector<FixedPart>& parts = RobotFixedParts();
    for (int k = kFirstMovingBody; k < kArmBodies; ++k)
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (!BodyMeetsPart(true, k, parts[p])) continue;
        FirstContact contact;
        if (Narrow(m_left[k].get(), m_parts[p].get(), &contact)) return true;
      }
    for (int k = kFirstMovingBody; k < kArmBodies; ++k)
      for (const auto& right : m_right) {
        FirstContact contact;
        if (Narrow(m_left[k].get(), right.get(), &contact)) return true;
      }
    return false;
  }

 private:
  std::vector<std::unique_ptr<fcl::CollisionObjectd>> m_points;
  fcl::DynamicAABBTreeCollisionManagerd m_scene;
  std::vector<std::unique_ptr<fcl::CollisionObjectd>> m_parts, m_right;
  std::unique_ptr<fcl::CollisionObjectd> m_left[kArmBodies];
};

}  // namespace

int main(int argc, char** argv) {
  CObstaclePoints scene;
  if (!compare::LoadScene(argc, argv, scene)) return 1;
  ArmSurroundings robot = RobotSurroundings();
  robot.obstacles = &scene;
  const JointVector other = StartTarget(false);
  const compare::ValidityTable table = compare::ValidityConfigs(robot, other.data(), 2048, 0.8);
  FclRobot fcl(scene, other.data());

  int agree = 0;
  for (const auto& q : table.configs)
    agree += fcl.Collides(q.data()) != ArmConfigurationValid(true, q.data(), other.data(), robot);
  std::printf("validity-fcl: %zu configurations (%d valid with the robot's shapes); FCL gives the same answer on %d\n",
              table.configs.size(), table.valid, agree);

  auto ours = [&](const std::array<double, 6>& q) {
    return static_cast<int>(ArmConfigurationValid(true, q.data(), other.data(), robot));
  };
  auto theirs = [&](const std::array<double, 6>& q) { return static_cast<int>(!fcl.Collides(q.data())); };
  compare::MedianMicros(table.configs, 8, 64, ours, theirs);
  const auto us = compare::MedianMicros(table.configs, 48, 32, ours, theirs);
  std::printf("validity-fcl: one test, median  robot's shapes %.3f us  FCL %.2f us\n", us[0], us[1]);
  char goal[120];
  std::snprintf(goal, sizeof goal, "<=0.1 (10x FCL's speed on the same capsules, boxes, spheres; same answer on %d of %zu)",
                agree, table.configs.size());
  compare::PrintRow("valid_robot_vs_fcl", us[0], us[1], "us/test", compare::Met(us[0] / us[1] <= 0.1), goal);
  return table.configs.empty() ? 1 : 0;
}
