#include "DepthCamera.h"

#include "KelvaraSim.h"
#include "RobotGeometry.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// The ground: a square this far out on every side (mm), beyond the far range.
constexpr double kGroundHalfMm = 1e5;

double SegmentDistance(const cv::Vec3d& p, const cv::Vec3d& a, const cv::Vec3d& b) {
  const cv::Vec3d ab = b - a;
  const double len2 = ab.dot(ab);
  const double t = len2 > 0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
  return cv::norm(p - (a + t * ab));
}

double BoxDistance(const cv::Vec3d& p, const CameraWorld::Box& box) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) {
    const double out = std::abs(p[k] - box.centre[k]) - box.half[k];
    if (out > 0) sum += out * out;
  }
  return std::sqrt(sum);
}

// Embree's device for the calling thread's renders: one thread of its own, so that a capture
// costs no thread start-up and runs the same under every scheduler.
struct EmbreeDevice {
  RTCDevice device = rtcNewDevice("threads=1,set_affinity=0");
  ~EmbreeDevice() {
    if (device) rtcReleaseDevice(device);
  }
};

RTCDevice Device() {
  static thread_local EmbreeDevice holder;
  return holder.device;
}

// The world as one triangle geometry (the ground's two, then twelve per box) and one geometry
// of round linear curves (a capsule per segment: a cone between spheres of one radius).
RTCScene BuildScene(RTCDevice device, const CameraWorld& world) {
  RTCScene scene = rtcNewScene(device);
  rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
  const std::size_t boxes = world.boxes.size();
  const std::size_t triangles = 2 + 12 * boxes;
  const std::size_t vertices = 4 + 8 * boxes;
  RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* v = static_cast<float*>(
      rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
  auto* t = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
  // The ground sinks out of reach when the world has none.
  const float groundZ = world.ground ? 0.0f : -1e9f;
  const float g = static_cast<float>(kGroundHalfMm);
  const float ground[4][3] = {{-g, -g, groundZ}, {g, -g, groundZ}, {g, g, groundZ}, {-g, g, groundZ}};
  std::copy(&ground[0][0], &ground[0][0] + 12, v);
  const unsigned groundFaces[6] = {0, 1, 2, 0, 2, 3};
  std::copy(groundFaces, groundFaces + 6, t);
  // Corner k of a box: bit 0 x, bit 1 y, bit 2 z (set: the plus side).
  static constexpr unsigned kFaces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                             {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  for (std::size_t i = 0; i < boxes; ++i) {
    const CameraWorld::Box& box = world.boxes[i];
    float* corner = v + 3 * (4 + 8 * i);
    for (int k = 0; k < 8; ++k)
      for (int axis = 0; axis < 3; ++axis)
        corner[3 * k + axis] =
            static_cast<float>(box.centre[axis] + ((k >> axis) & 1 ? box.half[axis] : -box.half[axis]));
    unsigned* face = t + 3 * (2 + 12 * i);
    for (int f = 0; f < 12; ++f)
      for (int c = 0; c < 3; ++c) face[3 * f + c] = static_cast<unsigned>(4 + 8 * i) + kFaces[f][c];
  }
  rtcCommitGeometry(mesh);
  rtcAttachGeometryByID(scene, mesh, 0);
  rtcReleaseGeometry(mesh);

  if (!world.capsules.empty()) {
    const std::size_t n = world.capsules.size();
    RTCGeometry curves = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_ROUND_LINEAR_CURVE);
    auto* cv4 = static_cast<float*>(
        rtcSetNewGeometryBuffer(curves, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), 2 * n));
    auto* start = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(curves, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, sizeof(unsigned), n));
    // No segment has a neighbour: each gets both its end spheres.
    auto* flags = static_cast<unsigned char*>(
        rtcSetNewGeometryBuffer(curves, RTC_BUFFER_TYPE_FLAGS, 0, RTC_FORMAT_UCHAR, 1, n));
    for (std::size_t i = 0; i < n; ++i) {
      const CameraWorld::Capsule& c = world.capsules[i];
      for (int axis = 0; axis < 3; ++axis) {
        cv4[8 * i + axis] = static_cast<float>(c.a[axis]);
        cv4[8 * i + 4 + axis] = static_cast<float>(c.b[axis]);
      }
      cv4[8 * i + 3] = cv4[8 * i + 7] = static_cast<float>(c.radius);
      start[i] = static_cast<unsigned>(2 * i);
      flags[i] = 0;
    }
    rtcCommitGeometry(curves);
    rtcAttachGeometryByID(scene, curves, 1);
    rtcReleaseGeometry(curves);
  }
  rtcCommitScene(scene);
  return scene;
}

// A standard normal deviate from two uniform draws (Box-Muller): the same numbers from the same
// seed on every machine, as a library's distribution does not promise.
double Gaussian(std::mt19937_64& random) {
  constexpr double kScale = 1.0 / 9007199254740992.0;  // 2^-53
  const double u1 = (static_cast<double>(random() >> 11) + 1) * kScale;
  const double u2 = static_cast<double>(random() >> 11) * kScale;
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

}  // namespace

DepthCamera MakeDepthCamera(const cv::Vec3d& position, int width, int height, double fovDeg, double tiltDeg) {
  DepthCamera camera;
  camera.width = width;
  camera.height = height;
  camera.fx = camera.fy = 0.5 * width / std::tan(0.5 * fovDeg * kDegree);
  camera.cx = 0.5 * (width - 1);
  camera.cy = 0.5 * (height - 1);
  camera.position = position;
  camera.tiltDeg = tiltDeg;
  return camera;
}

void CameraAxes(const DepthCamera& camera, cv::Vec3d& forward, cv::Vec3d& right, cv::Vec3d& down) {
  const double t = camera.tiltDeg * kDegree;
  forward = cv::Vec3d(std::cos(t), 0, -std::sin(t));
  right = cv::Vec3d(0, -1, 0);
  down = cv::Vec3d(-std::sin(t), 0, -std::cos(t));
}

cv::Vec3d PixelPoint(const DepthCamera& camera, double u, double v, double depth) {
  cv::Vec3d forward, right, down;
  CameraAxes(camera, forward, right, down);
  return camera.position + depth * (forward + (u - camera.cx) / camera.fx * right + (v - camera.cy) / camera.fy * down);
}

CameraWorld MakeCameraWorld(const double left[6], const double right[6], const std::vector<SceneBox>& scene) {
  CameraWorld world;
  world.boxes.push_back({cv::Vec3d(0, 0, kTorsoHeightMm / 2),
                         cv::Vec3d(kTorsoDepthMm / 2, kTorsoDepthMm, kTorsoHeightMm / 2)});
  world.robotBoxes = 1;
  for (const SceneBox& box : scene)
    world.boxes.push_back({1000 * cv::Vec3d(box.centre[0], box.centre[1], box.centre[2]),
                           500 * cv::Vec3d(box.sides[0], box.sides[1], box.sides[2])});
  for (bool leftArm : {true, false}) {
    Capsule bodies[kArmBodies];
    ArmBodyCapsules(leftArm, leftArm ? left : right, bodies);
    for (const Capsule& c : bodies) world.capsules.push_back({c.a, c.b, c.radius});
  }
  return world;
}

std::vector<SceneBox> CubeBoxes() {
  std::vector<SceneBox> boxes;
  boxes.reserve(CKelvaraSim::m_Obstacles.size());
  for (const SimObject& cube : CKelvaraSim::m_Obstacles)
    boxes.push_back({{cube.x, cube.y, cube.z}, {cube.lx, cube.ly, cube.lz}});
  return boxes;
}

bool RenderDepth(const DepthCamera& camera, const CameraWorld& world, DepthImage& image, std::string& error,
                 bool shapes) {
  RTCDevice device = Device();
  if (device == nullptr) {
    error = "the ray tracer (Embree) could not be set up: " + std::to_string(rtcGetDeviceError(nullptr));
    return false;
  }
  RTCScene scene = BuildScene(device, world);
  image.width = camera.width;
  image.height = camera.height;
  const std::size_t pixels = static_cast<std::size_t>(camera.width) * camera.height;
  image.depth.assign(pixels, 0.0f);
  image.shape.assign(shapes ? pixels : 0, -1);

  cv::Vec3d forward, right, down;
  CameraAxes(camera, forward, right, down);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  const std::size_t boxes = world.boxes.size();
  std::size_t i = 0;
  for (int row = 0; row < camera.height; ++row) {
    const cv::Vec3d rowDir = forward + (row - camera.cy) / camera.fy * down;
    for (int col = 0; col < camera.width; ++col, ++i) {
      // The direction's component along the view is 1, so the hit's t is its depth.
      const cv::Vec3d dir = rowDir + (col - camera.cx) / camera.fx * right;
      RTCRayHit hit;
      hit.ray.org_x = static_cast<float>(camera.position[0]);
      hit.ray.org_y = static_cast<float>(camera.position[1]);
      hit.ray.org_z = static_cast<float>(camera.position[2]);
      hit.ray.dir_x = static_cast<float>(dir[0]);
      hit.ray.dir_y = static_cast<float>(dir[1]);
      hit.ray.dir_z = static_cast<float>(dir[2]);
      hit.ray.tnear = 0.0f;
      hit.ray.tfar = std::numeric_limits<float>::infinity();
      hit.ray.time = 0.0f;
      hit.ray.mask = 0xFFFFFFFFu;
      hit.ray.id = 0;
      hit.ray.flags = 0;
      hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      hit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(scene, &context, &hit);
      if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
      image.depth[i] = hit.ray.tfar;
      if (shapes) {
        if (hit.hit.geomID == 1)
          image.shape[i] = static_cast<int>(1 + boxes + hit.hit.primID);
        else
          image.shape[i] = hit.hit.primID < 2 ? 0 : static_cast<int>(1 + (hit.hit.primID - 2) / 12);
      }
    }
  }
  rtcReleaseScene(scene);

  std::mt19937_64 random(camera.seed);
  for (std::size_t k = 0; k < pixels; ++k) {
    float& d = image.depth[k];
    if (d == 0.0f) continue;
    if (camera.noiseMm > 0) {
      const double metres = d / 1000.0;
      d = static_cast<float>(d + camera.noiseMm * metres * metres * Gaussian(random));
    }
    if (!(d >= camera.nearMm && d <= camera.farMm)) {
      d = 0.0f;
      if (shapes) image.shape[k] = -1;
    }
  }
  return true;
}

std::vector<cv::Vec3d> DepthPoints(const DepthCamera& camera, const float* depth, std::vector<int>* pixel) {
  std::vector<cv::Vec3d> points;
  if (pixel) pixel->clear();
  cv::Vec3d forward, right, down;
  CameraAxes(camera, forward, right, down);
  std::size_t i = 0;
  for (int row = 0; row < camera.height; ++row) {
    const cv::Vec3d rowDir = forward + (row - camera.cy) / camera.fy * down;
    for (int col = 0; col < camera.width; ++col, ++i) {
      if (!(depth[i] > 0)) continue;
      points.push_back(camera.position + static_cast<double>(depth[i]) * (rowDir + (col - camera.cx) / camera.fx * right));
      if (pixel) pixel->push_back(static_cast<int>(i));
    }
  }
  return points;
}

RobotPointFilter::RobotPointFilter(const double left[6], const double right[6], double marginMm)
    : m_margin(marginMm) {
  const CameraWorld robot = MakeCameraWorld(left, right, {});
  std::copy(robot.capsules.begin(), robot.capsules.end(), m_capsules);
  m_boxes[0] = robot.boxes[0];
  cv::Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (const HeadPart& part : kHeadPart) {
    const cv::Vec3d half = part.box ? cv::Vec3d(part.lx / 2, part.ly / 2, part.lz / 2) : cv::Vec3d(part.r, part.r, part.r);
    const cv::Vec3d centre(part.x, part.y, part.z);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], centre[k] - half[k]);
      hi[k] = std::max(hi[k], centre[k] + half[k]);
    }
  }
  m_boxes[1] = {0.5 * (lo + hi), 0.5 * (hi - lo)};
  m_lo = cv::Vec3d(1e300, 1e300, 1e300);
  m_hi = -m_lo;
  for (const CameraWorld::Box& box : m_boxes)
    for (int k = 0; k < 3; ++k) {
      m_lo[k] = std::min(m_lo[k], box.centre[k] - box.half[k]);
      m_hi[k] = std::max(m_hi[k], box.centre[k] + box.half[k]);
    }
  for (const CameraWorld::Capsule& c : m_capsules)
    for (int k = 0; k < 3; ++k) {
      m_lo[k] = std::min({m_lo[k], c.a[k] - c.radius, c.b[k] - c.radius});
      m_hi[k] = std::max({m_hi[k], c.a[k] + c.radius, c.b[k] + c.radius});
    }
  for (int k = 0; k < 3; ++k) {
    m_lo[k] -= m_margin;
    m_hi[k] += m_margin;
  }
}

bool RobotPointFilter::IsRobot(const cv::Vec3d& p) const {
  for (int k = 0; k < 3; ++k)
    if (p[k] < m_lo[k] || p[k] > m_hi[k]) return false;
  for (const CameraWorld::Box& box : m_boxes)
    if (BoxDistance(p, box) <= m_margin) return true;
  for (const CameraWorld::Capsule& c : m_capsules)
    if (SegmentDistance(p, c.a, c.b) <= c.radius + m_margin) return true;
  return false;
}
