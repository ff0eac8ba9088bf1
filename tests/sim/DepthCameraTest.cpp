/*
 * Renders simulated depth images of a robot and a box and checks them against geometry worked out
 * independently here. Each test builds a world from two arm postures, places a camera and renders;
 * two of them then turn the depths back into points with DepthPoints and use the shape image to
 * learn what each point's pixel hit. World and camera lengths are in millimetres, while scene
 * boxes are given in metres. The remaining test compares whole depth images pixel by pixel, for
 * noise and range limits.
 */
#include "DepthCamera.h"

#include "StartTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Each axis gives a signed excess over the half size. With half sizes of 50, a point 60 from the
// centre along x gives 10, -50, -50 and so lies 10 away; at 45 the excesses are all negative and
// the smallest depth, 5, is returned. A point on a face gives 0.
double BoxSurfaceDistance(const cv::Vec3d& p, const CameraWorld::Box& box) {
  // Outside: the distance to the box; inside: to the nearest face.
  double outside = 0, inside = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double d = std::abs(p[k] - box.centre[k]) - box.half[k];
    if (d > 0) outside += d * d;
    inside = std::min(inside, -d);
  }
  return outside > 0 ? std::sqrt(outside) : inside;
}

// Clamping t to the axis segment turns the ends into half spheres. The ends a and b must differ,
// or the division is 0 by 0.
double CapsuleSurfaceDistance(const cv::Vec3d& p, const CameraWorld::Capsule& c) {
  const cv::Vec3d ab = c.b - c.a;
  const double t = std::clamp((p - c.a).dot(ab) / ab.dot(ab), 0.0, 1.0);
  return std::abs(cv::norm(p - (c.a + t * ab)) - c.radius);
}

// Joint angles in radians, one set per arm.
struct Posture {
  double left[6], right[6];
};

Posture Ready() {
  Posture p;
  for (int i = 0; i < 6; ++i) {
    p.left[i] = kLeftStartTargetDegrees[i] * std::numbers::pi / 180;
    p.right[i] = kRightStartTargetDegrees[i] * std::numbers::pi / 180;
  }
  return p;
}

}  // namespace

// Every return lies on the surface of what the pixel saw, and a box in view is seen where it
// stands: its points fill a face turned to the camera, and nothing is seen inside it.
TEST(DepthCamera, ReturnsLieOnTheSurfacesTheySee) {
  struct Case {
    const char* what;
    SceneBox box;  // m
    double tilt;
    bool arms;     // the arms reaching into view
  };
  const Case cases[] = {
      {"a box on the table before the robot", {{0.7, 0.0, 1.0}, {0.1, 0.1, 0.1}}, 35, false},
      {"a long thin bar to the left, the camera level", {{0.9, 0.3, 1.45}, {0.02, 0.4, 0.03}}, 0, false},
      {"a wide slab low down, the camera steep", {{0.6, -0.1, 0.5}, {0.4, 0.6, 0.05}}, 60, false},
      {"a box among the arms reaching forward", {{0.8, -0.2, 1.1}, {0.15, 0.05, 0.3}}, 35, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Posture posture = Ready();
    if (c.arms) {
      const double reach[6] = {0.3, -0.4, 0.9, 0.0, -0.5, 0.0};
      std::copy(reach, reach + 6, posture.right);
      std::copy(reach, reach + 6, posture.left);
      posture.left[0] = -0.3;
    }
    const CameraWorld world = MakeCameraWorld(posture.left, posture.right, {c.box});
    DepthCamera camera = MakeDepthCamera(cv::Vec3d(100, 0, 1500), 320, 240, 58, c.tilt);
    // 100 m, so that the far range does not cut off the floor or the box in these scenes.
    camera.farMm = 1e5;
    DepthImage image;
    std::string error;
    ASSERT_TRUE(RenderDepth(camera, world, image, error, true)) << error;
    std::vector<int> pixel;
    const std::vector<cv::Vec3d> points = DepthPoints(camera, image.depth.data(), &pixel);
    // Shape numbers run floor 0, then the boxes from 1, then the capsules. The robot's own boxes
    // come first in the list: with three of them and one scene box, the scene box is shape 4 and
    // the capsules start at 5.
    const int boxShape = 1 + static_cast<int>(world.robotBoxes);
    int onBox = 0, onCapsules = 0;
    double worst = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const int shape = image.shape[pixel[i]];
      // A negative shape would index before the start of the boxes below.
      ASSERT_GE(shape, 0);
      double d;
      if (shape == 0) {
        d = std::abs(points[i][2]);
      } else if (shape <= static_cast<int>(world.boxes.size())) {
        d = BoxSurfaceDistance(points[i], world.boxes[shape - 1]);
        onBox += shape == boxShape;
      } else {
        d = CapsuleSurfaceDistance(points[i], world.capsules[shape - 1 - world.boxes.size()]);
        ++onCapsules;
      }
      worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 0.5);
    // Without a minimum count, an image that missed the box would still pass the distance check.
    EXPECT_GT(onBox, 100);
    if (c.arms) {
      EXPECT_GT(onCapsules, 100);
    }
    // The box's pixels are nearer than everything behind them: a ray that would pass through
    // the box's middle stops at its surface.
    const cv::Vec3d centre = 1000 * cv::Vec3d(c.box.centre[0], c.box.centre[1], c.box.centre[2]);
    cv::Vec3d forward, right, down;
    CameraAxes(camera, forward, right, down);
    const cv::Vec3d toCentre = centre - camera.position;
    // Depth is measured along the viewing axis, not along the ray, so it can be compared with the
    // image's value directly.
    const double depth = toCentre.dot(forward);
    const double u = camera.cx + camera.fx * toCentre.dot(right) / depth;
    const double v = camera.cy + camera.fy * toCentre.dot(down) / depth;
    // With the arms in view, one of them may hide the box's middle, so that case is left out.
    if (u >= 0 && u < camera.width && v >= 0 && v < camera.height && !c.arms) {
      const int at = static_cast<int>(std::lround(v)) * camera.width + static_cast<int>(std::lround(u));
      EXPECT_EQ(image.shape[at], boxShape);
      EXPECT_LT(image.depth[at], depth);
    }
  }
}

TEST(DepthCamera, RangeAndNoise) {
  const Posture posture = Ready();
  const CameraWorld world = MakeCameraWorld(posture.left, posture.right, {{{0.7, 0.0, 1.0}, {0.1, 0.1, 0.1}}});
  DepthCamera camera = MakeDepthCamera(cv::Vec3d(100, 0, 1500), 160, 120);
  DepthImage clean, noisy, again, other;
  std::string error;
  ASSERT_TRUE(RenderDepth(camera, world, clean, error));
  camera.noiseMm = 5;
  camera.seed = 7;
  ASSERT_TRUE(RenderDepth(camera, world, noisy, error));
  ASSERT_TRUE(RenderDepth(camera, world, again, error));
  camera.seed = 8;
  ASSERT_TRUE(RenderDepth(camera, world, other, error));
  EXPECT_EQ(noisy.depth, again.depth);
  EXPECT_NE(noisy.depth, other.depth);
  // The noise's spread grows with the depth squared: 5 mm at 1 m.
  double sum = 0, sum2 = 0;
  int n = 0;
  for (std::size_t i = 0; i < clean.depth.size(); ++i) {
    // A depth of 0 means no return, so there is no noise to measure.
    if (clean.depth[i] == 0 || noisy.depth[i] == 0) continue;
    const double metres = clean.depth[i] / 1000.0;
    // Scaled to unit spread: at 2000 mm the expected spread is 5 * 4 = 20 mm, so an error of 30 mm
    // counts as 1.5.
    const double z = (noisy.depth[i] - clean.depth[i]) / (5 * metres * metres);
    sum += z;
    sum2 += z * z;
    ++n;
  }
  // With over 5000 samples the mean's standard error is below about 0.014, well inside the 0.05
  // allowed below.
  ASSERT_GT(n, 5000);
  EXPECT_NEAR(sum / n, 0, 0.05);
  EXPECT_NEAR(std::sqrt(sum2 / n), 1, 0.05);
  // Nothing nearer than the near range or farther than the far range returns.
  camera.noiseMm = 0;
  camera.nearMm = 1300;
  camera.farMm = 1800;
  DepthImage ranged;
  ASSERT_TRUE(RenderDepth(camera, world, ranged, error));
  int kept = 0;
  for (std::size_t i = 0; i < clean.depth.size(); ++i) {
    const float d = clean.depth[i];
    const bool inRange = d >= 1300 && d <= 1800;
    // Both limits are inclusive, and kept depths must match exactly, which is why the noise is
    // switched off first: 1250 becomes 0, 1500 stays 1500.
    EXPECT_EQ(ranged.depth[i], inRange ? d : 0.0f);
    kept += inRange;
  }
  EXPECT_GT(kept, 100);
}

// The robot's own returns are recognised as the robot, and nothing else is.
TEST(DepthCamera, RobotPointsAreTheRobots) {
  Posture posture = Ready();
  const double reach[6] = {0.3, -0.4, 0.9, 0.0, -0.5, 0.0};
  std::copy(reach, reach + 6, posture.right);
  const CameraWorld world = MakeCameraWorld(posture.left, posture.right, {{{0.7, 0.0, 1.0}, {0.1, 0.1, 0.1}}});
  const DepthCamera camera = MakeDepthCamera(cv::Vec3d(100, 0, 1500), 320, 240);
  DepthImage image;
  std::string error;
  ASSERT_TRUE(RenderDepth(camera, world, image, error, true));
  std::vector<int> pixel;
  const std::vector<cv::Vec3d> points = DepthPoints(camera, image.depth.data(), &pixel);
  // Built from the same angles as the world; a different posture would put the filter's arms
  // elsewhere than the rendered ones.
  const RobotPointFilter robot(posture.left, posture.right);
  int robotSeen = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int shape = image.shape[pixel[i]];
    // Capsules and the leading boxes are the robot; the floor and the scene box are not.
    const bool isRobot = shape > static_cast<int>(world.boxes.size()) || (shape >= 1 && shape <= 1 * static_cast<int>(world.robotBoxes));
    // Equality checks both errors: a robot point missed and a foreign point claimed.
    EXPECT_EQ(robot.IsRobot(points[i]), isRobot) << "pixel " << pixel[i];
    robotSeen += isRobot;
  }
  EXPECT_GT(robotSeen, 100);
}
