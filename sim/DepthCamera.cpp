#include "DepthCamera.h"

#include "KelvaraSim.h"
#include "RobotGeometry.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr double kDegree = std::numbers::pi / 180;
// The ground: a square this far out on every side (mm), beyond the far range.
constexpr double kGroundHalfMm = 1e5;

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

void CapsuleBounds(const RTCBoundsFunctionArguments* args) {
  const auto& c = static_cast<const CameraWorld::Capsule*>(args->geometryUserPtr)[args->primID];
  RTCBounds& b = *args->bounds_o;
  // Widened by a float's step, so that rounding never cuts off the surface.
  const double pad = c.radius * (1 + 1e-6) + 1e-3;
  b.lower_x = static_cast<float>(std::min(c.a[0], c.b[0]) - pad);
  b.lower_y = static_cast<float>(std::min(c.a[1], c.b[1]) - pad);
  b.lower_z = static_cast<float>(std::min(c.a[2], c.b[2]) - pad);
  b.upper_x = static_cast<float>(std::max(c.a[0], c.b[0]) + pad);
  b.upper_y = static_cast<float>(std::max(c.a[1], c.b[1]) + pad);
  b.upper_z = static_cast<float>(std::max(c.a[2], c.b[2]) + pad);
}

// The ray's first entry into the capsule at t (in the units of `dir`) within (tnear, tfar);
// false when it misses it there. The ray starts outside every capsule the camera sees.
bool CapsuleHit(const CameraWorld::Capsule& c, const cv::Vec3d& origin, const cv::Vec3d& dir, double tnear,
                double tfar, double& t) {
  const double length = cv::norm(dir);
  const cv::Vec3d d = dir / length;
  const cv::Vec3d ba = c.b - c.a, oa = origin - c.a;
  const double baba = ba.dot(ba), bard = ba.dot(d), baoa = ba.dot(oa), rdoa = d.dot(oa), oaoa = oa.dot(oa);
  const double r2 = c.radius * c.radius;
  double s = -1;
  // The side: points whose projection falls between the ends.
  const double qa = baba - bard * bard, qb = baba * rdoa - baoa * bard, qc = baba * oaoa - baoa * baoa - r2 * baba;
  double h = qb * qb - qa * qc;
  if (qa > 0 && h >= 0) {
    const double side = (-qb - std::sqrt(h)) / qa;
    const double y = baoa + side * bard;
    if (y > 0 && y < baba) s = side;
  }
  if (s < 0) {
    // The end spheres: the nearer entry of the two.
    for (const cv::Vec3d& end : {c.a, c.b}) {
      const cv::Vec3d oc = origin - end;
      const double b = d.dot(oc), cc = oc.dot(oc) - r2;
      h = b * b - cc;
      if (h < 0) continue;
      const double entry = -b - std::sqrt(h);
      if (entry >= 0 && (s < 0 || entry < s)) s = entry;
    }
  }
  if (s < 0) return false;
  t = s / length;
  return t > tnear && t < tfar;
}

void CapsuleIntersect(const RTCIntersectFunctionNArguments* args) {
  const auto& c = static_cast<const CameraWorld::Capsule*>(args->geometryUserPtr)[args->primID];
  RTCRayN* ray = RTCRayHitN_RayN(args->rayhit, args->N);
  RTCHitN* hit = RTCRayHitN_HitN(args->rayhit, args->N);
  const unsigned n = args->N;
  for (unsigned i = 0; i < n; ++i) {
    if (args->valid[i] == 0) continue;
    const cv::Vec3d origin(RTCRayN_org_x(ray, n, i), RTCRayN_org_y(ray, n, i), RTCRayN_org_z(ray, n, i));
    const cv::Vec3d dir(RTCRayN_dir_x(ray, n, i), RTCRayN_dir_y(ray, n, i), RTCRayN_dir_z(ray, n, i));
    double t;
    if (!CapsuleHit(c, origin, dir, RTCRayN_tnear(ray, n, i), RTCRayN_tfar(ray, n, i), t)) continue;
    RTCRayN_tfar(ray, n, i) = static_cast<float>(t);
    RTCHitN_geomID(hit, n, i) = args->geomID;
    RTCHitN_primID(hit, n, i) = args->primID;
    RTCHitN_instID(hit, n, i, 0) = args->context->instID[0];
    RTCHitN_u(hit, n, i) = 0.0f;
    RTCHitN_v(hit, n, i) = 0.0f;
    RTCHitN_Ng_x(hit, n, i) = RTCHitN_Ng_y(hit, n, i) = RTCHitN_Ng_z(hit, n, i) = 0.0f;
  }
}

void CapsuleOccluded(const RTCOccludedFunctionNArguments* args) {
  const auto& c = static_cast<const CameraWorld::Capsule*>(args->geometryUserPtr)[args->primID];
  const unsigned n = args->N;
  for (unsigned i = 0; i < n; ++i) {
    if (args->valid[i] == 0) continue;
    const cv::Vec3d origin(RTCRayN_org_x(args->ray, n, i), RTCRayN_org_y(args->ray, n, i), RTCRayN_org_z(args->ray, n, i));
    const cv::Vec3d dir(RTCRayN_dir_x(args->ray, n, i), RTCRayN_dir_y(args->ray, n, i), RTCRayN_dir_z(args->ray, n, i));
    double t;
    if (CapsuleHit(c, origin, dir, RTCRayN_tnear(args->ray, n, i), RTCRayN_tfar(args->ray, n, i), t))
      RTCRayN_tfar(args->ray, n, i) = -std::numeric_limits<float>::infinity();
  }
}

// The world as one triangle geometry (the ground's two, then twelve per box) and one geometry
// of capsules.
RTCScene BuildScene(RTCDevice device, const CameraWorld& world) {
  RTCScene scene = rtcNewScene(device);
  if (scene == nullptr) return nullptr;
  const std::size_t boxes = world.boxes.size();
  const std::size_t triangles = 2 + 12 * boxes;
  const std::size_t vertices = 4 + 8 * boxes;
  RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* v = static_cast<float*>(
      rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices));
  auto* t = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
  if (v == nullptr || t == nullptr) {  // out of memory: Embree has recorded why
    rtcReleaseGeometry(mesh);
    return scene;
  }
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
    // The capsules as primitives of our own inside Embree's hierarchy, intersected exactly in
    // double precision: several times faster than Embree's round curves, which serve hair.
    RTCGeometry capsules = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(capsules, static_cast<unsigned>(world.capsules.size()));
    rtcSetGeometryUserData(capsules, const_cast<CameraWorld::Capsule*>(world.capsules.data()));
    rtcSetGeometryBoundsFunction(capsules, CapsuleBounds, nullptr);
    rtcSetGeometryIntersectFunction(capsules, CapsuleIntersect);
    rtcSetGeometryOccludedFunction(capsules, CapsuleOccluded);
    rtcCommitGeometry(capsules);
    rtcAttachGeometryByID(scene, capsules, 1);
    rtcReleaseGeometry(capsules);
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

std::vector<SceneBox> CubeBoxes(const std::vector<SimObject>& cubes) {
  std::vector<SceneBox> boxes;
  boxes.reserve(cubes.size());
  for (const SimObject& cube : cubes)
    boxes.push_back({{cube.x, cube.y, cube.z}, {cube.lx, cube.ly, cube.lz}});
  return boxes;
}

bool RenderDepth(const DepthCamera& camera, const CameraWorld& world, DepthImage& image, std::string& error,
                 bool shapes) {
  for (int a = 0; a < 3; ++a)
    if (!(std::fabs(camera.position[a]) <= kCameraMostOffMm)) {
      char text[160];
      std::snprintf(text, sizeof text, "the camera at %.9g %.9g %.9g mm stands farther than %.0f mm from the robot",
                    camera.position[0], camera.position[1], camera.position[2], kCameraMostOffMm);
      error = text;
      return false;
    }
  RTCDevice device = Device();
  if (device == nullptr) {
    error = "the ray tracer (Embree) could not be set up: " + std::to_string(rtcGetDeviceError(nullptr));
    return false;
  }
  RTCScene scene = BuildScene(device, world);
  auto failed = [&](const char* what, RTCError code) {
    error = std::string("the ray tracer (Embree) failed ") + what + " (error " + std::to_string(code) + ")";
    if (scene != nullptr) rtcReleaseScene(scene);
    return false;
  };
  // Embree records its failures (out of memory, a ray type it was built without) on the device.
  const RTCError built = scene != nullptr ? rtcGetDeviceError(device) : RTC_ERROR_OUT_OF_MEMORY;
  if (built != RTC_ERROR_NONE) return failed("to build the world", built);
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
  // Packets of 16 neighbouring pixels of a row: their rays run through the same boxes of the
  // hierarchy, which Embree then visits once for all of them.
  constexpr int kPacket = 16;
  alignas(64) RTCRayHit16 packet;
  alignas(64) int valid[kPacket];
  const float ox = static_cast<float>(camera.position[0]), oy = static_cast<float>(camera.position[1]),
              oz = static_cast<float>(camera.position[2]);
  for (int row = 0; row < camera.height; ++row) {
    const cv::Vec3d rowDir = forward + (row - camera.cy) / camera.fy * down;
    for (int col0 = 0; col0 < camera.width; col0 += kPacket) {
      for (int k = 0; k < kPacket; ++k) {
        const int col = col0 + k;
        valid[k] = col < camera.width ? -1 : 0;
        // The direction's component along the view is 1, so the hit's t is its depth.
        const cv::Vec3d dir = rowDir + (col - camera.cx) / camera.fx * right;
        packet.ray.org_x[k] = ox;
        packet.ray.org_y[k] = oy;
        packet.ray.org_z[k] = oz;
        packet.ray.dir_x[k] = static_cast<float>(dir[0]);
        packet.ray.dir_y[k] = static_cast<float>(dir[1]);
        packet.ray.dir_z[k] = static_cast<float>(dir[2]);
        packet.ray.tnear[k] = 0.0f;
        packet.ray.tfar[k] = std::numeric_limits<float>::infinity();
        packet.ray.time[k] = 0.0f;
        packet.ray.mask[k] = 0xFFFFFFFFu;
        packet.ray.id[k] = 0;
        packet.ray.flags[k] = 0;
        packet.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
        packet.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
      }
      rtcIntersect16(valid, scene, &context, &packet);
      for (int k = 0; k < kPacket && col0 + k < camera.width; ++k) {
        if (packet.hit.geomID[k] == RTC_INVALID_GEOMETRY_ID) continue;
        const std::size_t i = static_cast<std::size_t>(row) * camera.width + col0 + k;
        image.depth[i] = packet.ray.tfar[k];
        if (shapes) {
          const unsigned prim = packet.hit.primID[k];
          if (packet.hit.geomID[k] == 1)
            image.shape[i] = static_cast<int>(1 + boxes + prim);
          else
            image.shape[i] = prim < 2 ? 0 : static_cast<int>(1 + (prim - 2) / 12);
        }
      }
    }
  }
  const RTCError cast = rtcGetDeviceError(device);
  if (cast != RTC_ERROR_NONE) return failed("to cast the rays", cast);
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

RobotPointFilter::RobotPointFilter(const double left[6], const double right[6], double marginMm) {
  const CameraWorld robot = MakeCameraWorld(left, right, {});
  cv::Vec3d lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (const HeadPart& part : kHeadPart) {
    const cv::Vec3d half = part.box ? cv::Vec3d(part.lx / 2, part.ly / 2, part.lz / 2) : cv::Vec3d(part.r, part.r, part.r);
    const cv::Vec3d centre(part.x, part.y, part.z);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], centre[k] - half[k]);
      hi[k] = std::max(hi[k], centre[k] + half[k]);
    }
  }
  const cv::Vec3d margin(marginMm, marginMm, marginMm);
  m_boxLo[0] = robot.boxes[0].centre - robot.boxes[0].half - margin;
  m_boxHi[0] = robot.boxes[0].centre + robot.boxes[0].half + margin;
  m_boxLo[1] = lo - margin;
  m_boxHi[1] = hi + margin;
  m_lo = cv::Vec3d(1e300, 1e300, 1e300);
  m_hi = -m_lo;
  auto widen = [&](const cv::Vec3d& l, const cv::Vec3d& h) {
    for (int k = 0; k < 3; ++k) {
      m_lo[k] = std::min(m_lo[k], l[k]);
      m_hi[k] = std::max(m_hi[k], h[k]);
    }
  };
  for (int i = 0; i < 2; ++i) widen(m_boxLo[i], m_boxHi[i]);
  for (std::size_t i = 0; i < robot.capsules.size(); ++i) {
    const CameraWorld::Capsule& c = robot.capsules[i];
    Reach& r = m_capsules[i];
    const double reach = c.radius + marginMm;
    r.a = c.a;
    r.ab = c.b - c.a;
    const double length2 = r.ab.dot(r.ab);
    r.inverseLength2 = length2 > 0 ? 1 / length2 : 0;
    r.reach2 = reach * reach;
    for (int k = 0; k < 3; ++k) {
      r.lo[k] = std::min(c.a[k], c.b[k]) - reach;
      r.hi[k] = std::max(c.a[k], c.b[k]) + reach;
    }
    widen(r.lo, r.hi);
  }
}

bool RobotPointFilter::IsRobot(const cv::Vec3d& p) const {
  auto within = [&p](const cv::Vec3d& lo, const cv::Vec3d& hi) {
    return p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2];
  };
  if (!within(m_lo, m_hi)) return false;
  // The boxes widened by the margin along their axes: their corners reach a little farther
  // than the margin, which only ever leaves out more of the robot.
  for (int i = 0; i < 2; ++i)
    if (within(m_boxLo[i], m_boxHi[i])) return true;
  for (const Reach& r : m_capsules) {
    if (!within(r.lo, r.hi)) continue;
    const cv::Vec3d ap = p - r.a;
    const double t = std::clamp(ap.dot(r.ab) * r.inverseLength2, 0.0, 1.0);
    const cv::Vec3d off = ap - t * r.ab;
    if (off.dot(off) <= r.reach2) return true;
  }
  return false;
}
