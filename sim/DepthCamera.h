#pragma once

#include "Scene.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The head's depth camera: a pinhole at the camera point of RobotParam.txt that looks along the
// robot's +x, tilted down about the y axis, like the structured-light cameras robots carry. A
// depth is the distance along the optical axis in mm (what such cameras report), 0 where a ray
// returns nothing: it hits nothing, or nearer than the near range or farther than the far range.
// Pixel (column u, row v) looks through (u - cx) / fx to the right and (v - cy) / fy down.
inline constexpr int kCameraWidth = 640;
inline constexpr int kCameraHeight = 480;
inline constexpr double kCameraFovDeg = 58;   // horizontal field of view
inline constexpr double kCameraTiltDeg = 35;  // down from straight ahead: the table before the robot
inline constexpr double kCameraNearMm = 200;
inline constexpr double kCameraFarMm = 4000;
// The farthest the camera may stand from the robot's origin on any axis (mm): the ray tracer
// works in single precision, and a camera much farther sees nothing of the robot anyway.
inline constexpr double kCameraMostOffMm = 1e6;

struct DepthCamera {
  int width = kCameraWidth, height = kCameraHeight;
  double fx = 0, fy = 0, cx = 0, cy = 0;     // pixels
  cv::Vec3d position{100, 0, 1500};          // mm, robot frame
  double tiltDeg = kCameraTiltDeg;
  double nearMm = kCameraNearMm, farMm = kCameraFarMm;
  // Depth noise: a Gaussian of this standard deviation at 1 m, growing with the square of the
  // depth, as a structured-light camera's does; 0 is none. The seed makes it repeatable.
  double noiseMm = 0;
  std::uint64_t seed = 1;
};

// A camera at `position` with square pixels and the principal point at the image's centre.
DepthCamera MakeDepthCamera(const cv::Vec3d& position, int width = kCameraWidth, int height = kCameraHeight,
                            double fovDeg = kCameraFovDeg, double tiltDeg = kCameraTiltDeg);

// The camera's axes in the robot frame: along its view, to the image's right and down it.
void CameraAxes(const DepthCamera& camera, cv::Vec3d& forward, cv::Vec3d& right, cv::Vec3d& down);

// What the camera sees: axis-aligned boxes (the torso, the scene's boxes, the obstacle cubes),
// capsules (the arms' bodies) and the ground, mm in the robot frame. The head's own parts hold
// the camera and stay out of its view.
struct CameraWorld {
  struct Box {
    cv::Vec3d centre, half;
  };
  struct Capsule {
    cv::Vec3d a, b;
    double radius;
  };
  std::vector<Box> boxes;
  std::vector<Capsule> capsules;
  bool ground = true;
  std::size_t robotBoxes = 0;  // the first boxes are the robot's (the torso)
};

// The robot in the posture `left`, `right` (arm convention, rad) with the boxes `scene` (metres,
// as the world holds them: the scene's boxes, or the cubes).
CameraWorld MakeCameraWorld(const double left[6], const double right[6], const std::vector<SceneBox>& scene);
// Obstacle cubes as boxes (metres).
struct SimObject;
std::vector<SceneBox> CubeBoxes(const std::vector<SimObject>& cubes);

// A depth image, row by row (height rows of width depths, mm, 0 for no return). `shape`, when
// asked for, holds what each pixel sees: -1 nothing (or out of range), 0 the ground, then
// 1 + box index, then 1 + boxes + capsule index.
struct DepthImage {
  int width = 0, height = 0;
  std::vector<float> depth;
  std::vector<int> shape;
};

// Casts one ray per pixel into the world (Embree) and applies the range and the noise.
// Returns false with `error` when the ray tracer cannot be set up.
bool RenderDepth(const DepthCamera& camera, const CameraWorld& world, DepthImage& image, std::string& error,
                 bool shapes = false);

// The point of every pixel with a depth (mm, robot frame), row by row; `pixel` receives each
// point's pixel index when given.
std::vector<cv::Vec3d> DepthPoints(const DepthCamera& camera, const float* depth,
                                   std::vector<int>* pixel = nullptr);

// Whether a point (mm) lies on or within `marginMm` of the robot's bodies in the posture `left`,
// `right` (arm convention, rad), its torso or its head: the camera's view of the robot itself,
// left out of what it reports as obstacles.
class RobotPointFilter {
public:
  RobotPointFilter(const double left[6], const double right[6], double marginMm = 15);
  bool IsRobot(const cv::Vec3d& p) const;

private:
  // A capsule widened by the margin, ready for squared distances; a box widened by it.
  struct Reach {
    cv::Vec3d a, ab, lo, hi;
    double inverseLength2, reach2;
  };
  Reach m_capsules[16];
  cv::Vec3d m_boxLo[2], m_boxHi[2];  // the torso, and a box around the head's parts
  cv::Vec3d m_lo, m_hi;              // bounds of all of them
};
