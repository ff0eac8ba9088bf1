// The head's depth camera: Embree's ray casting against ODE's own ray geometry on the same
// world (the README scene, the robot ready), a capture against a world step of the same run,
// and filling Start's grid from a depth1.txt against reading the file.
// Runs in the run directory: Start reads RobotParam.txt and needs depth1.txt.
#include "DepthCamera.h"
#include "DepthFile.h"
#include "HeadCamera.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "MotionPlanner.h"
#include "ObstacleCloud.h"
#include "ObstacleFile.h"
#include "Scene.h"
#include "compare_common.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 9;

// The same world as ODE geoms (mm), cast one ray geom per pixel through a hash space: what a
// simulation that already holds an ODE world would do without a ray tracer.
class OdeRayCamera {
public:
  // Rebuilds the world geom by geom. Box sides are doubled because the world holds half extents
  // and ODE takes full lengths.
  explicit OdeRayCamera(const CameraWorld& world) {
    m_space = dHashSpaceCreate(nullptr);
    if (world.ground) dCreatePlane(m_space, 0, 0, 1, 0);
    for (const CameraWorld::Box& box : world.boxes) {
      dGeomID g = dCreateBox(m_space, 2 * box.half[0], 2 * box.half[1], 2 * box.half[2]);
      dGeomSetPosition(g, box.centre[0], box.centre[1], box.centre[2]);
    }
    for (const CameraWorld::Capsule& c : world.capsules) {
      const cv::Vec3d axis = c.b - c.a, mid = 0.5 * (c.a + c.b);
      // ODE's capsule length leaves out the round caps, so the distance between the axis ends a
      // and b fits as it is. ODE lays a capsule along its local z axis, hence the rotation that
      // turns z onto the axis.
      dGeomID g = dCreateCapsule(m_space, c.radius, cv::norm(axis));
      dMatrix3 R;
      dRFromZAxis(R, axis[0], axis[1], axis[2]);
      dGeomSetRotation(g, R);
      dGeomSetPosition(g, mid[0], mid[1], mid[2]);
    }
    // The ray belongs to no space, so it is never a target itself and the destructor must destroy
    // it separately. It reaches 1e5 mm, or 100 m; nothing farther is hit.
    m_ray = dCreateRay(nullptr, 1e5);
    dGeomRaySetClosestHit(m_ray, 1);
  }
  ~OdeRayCamera() {
    dGeomDestroy(m_ray);
    dSpaceDestroy(m_space);  // destroys its geoms
  }

  void Render(const DepthCamera& camera, std::vector<float>& depth) {
    // Every pixel starts at 0, which remains where the ray meets nothing or the depth falls
    // outside the camera's near and far limits.
    depth.assign(static_cast<std::size_t>(camera.width) * camera.height, 0.0f);
    cv::Vec3d forward, right, down;
    CameraAxes(camera, forward, right, down);
    std::size_t i = 0;
    for (int row = 0; row < camera.height; ++row)
      for (int col = 0; col < camera.width; ++col, ++i) {
        // One unit forward plus the pixel's offsets, so dir is longer than 1 away from the image
        // centre. Dividing the hit distance by that length turns distance along the ray into depth
        // along the view: with length 1.25, a hit at 2500 mm has depth 2000 mm.
        const cv::Vec3d dir = forward + (row - camera.cy) / camera.fy * down + (col - camera.cx) / camera.fx * right;
        const double length = cv::norm(dir);
        dGeomRaySet(m_ray, camera.position[0], camera.position[1], camera.position[2], dir[0] / length,
                    dir[1] / length, dir[2] / length);
        // Must be reset for each pixel, or an earlier, nearer hit would carry over. A miss leaves
        // it infinite.
        m_nearest = std::numeric_limits<double>::infinity();
        // An ODE space is itself a geom, which makes this cast valid. Near runs for each geom
        // whose bounding box may meet the ray.
        dSpaceCollide2(m_ray, reinterpret_cast<dGeomID>(m_space), this, &OdeRayCamera::Near);
        const double d = m_nearest / length;  // along the view
        if (d >= camera.nearMm && d <= camera.farMm) depth[i] = static_cast<float>(d);
      }
  }

private:
  // The space reports candidates in no order of distance, so the smallest hit has to be kept. For
  // a ray, ODE's contact depth is the distance from the ray's origin to the hit.
  static void Near(void* data, dGeomID ray, dGeomID geom) {
    auto* self = static_cast<OdeRayCamera*>(data);
    dContactGeom contact;
    if (dCollide(ray, geom, 1, &contact, sizeof(contact)) > 0 && contact.depth < self->m_nearest)
      self->m_nearest = contact.depth;
  }

  dSpaceID m_space;
  dGeomID m_ray;
  double m_nearest = 0;
};

void ReadyPosture(double left[6], double right[6]) {
  const JointVector l = StartTarget(true), r = StartTarget(false);
  std::copy(l.begin(), l.end(), left);
  std::copy(r.begin(), r.end(), right);
}

// Casts one world with both methods from one fixed viewpoint, then compares the medians of their
// times and the images of their last renderings. ODE's world is built before timing starts, so
// only its casting is measured.
void CompareRayCasters(const std::vector<SceneBox>& boxes) {
  double left[6], right[6];
  ReadyPosture(left, right);
  const CameraWorld world = MakeCameraWorld(left, right, boxes);
  const DepthCamera camera = MakeDepthCamera(cv::Vec3d(100, 0, 1500));
  OdeRayCamera ode(world);
  std::vector<double> embreeSeconds, odeSeconds;
  DepthImage image;
  std::vector<float> odeDepth;
  std::string error;
  for (int round = 0; round < kRounds; ++round) {
    double t0 = compare::ThreadSeconds();
    if (!RenderDepth(camera, world, image, error)) {
      std::fprintf(stderr, "camera: %s\n", error.c_str());
      return;
    }
    embreeSeconds.push_back(compare::ThreadSeconds() - t0);
    if (round < 3) {  // the slower one, fewer times
      t0 = compare::ThreadSeconds();
      ode.Render(camera, odeDepth);
      odeSeconds.push_back(compare::ThreadSeconds() - t0);
    }
  }
  // Both see the same world: the pixels where they disagree by more than 0.5 mm lie on edges.
  std::size_t differ = 0;
  // A pixel that one caster hits and the other misses compares a depth with 0, so it counts as
  // differing too.
  for (std::size_t i = 0; i < odeDepth.size(); ++i) differ += std::abs(odeDepth[i] - image.depth[i]) > 0.5f;
  const double e = compare::Median(embreeSeconds), o = compare::Median(odeSeconds);
  std::printf("camera: 640 x 480 of the README scene (%zu boxes, %zu capsules): Embree %.1f ms, ODE rays %.1f ms; "
              "%zu of %zu pixels differ by more than 0.5 mm\n",
              world.boxes.size(), world.capsules.size(), 1e3 * e, 1e3 * o, differ, odeDepth.size());
  compare::PrintRow("camera_embree_vs_ode_rays", e, o, "s", compare::Met(e < o), "<1 (keep the faster)");
}

void CompareCaptureWithStep(const CObstaclePoints& scene) {
  // core works on sim and is declared after it, so it is destroyed first. The scene is handed over
  // by pointer, so it has to outlive the run.
  CKelvaraSim sim;
  CKelvaraCore core(sim, CKelvaraCore::Clock::Simulated);
  CKelvaraSim::m_Stop = true;
  CKelvaraSim::m_GUI = false;
  CKelvaraSim::m_StepSize = 0.01;
  core.SetScene(&scene);
  {
    compare::QuietStdout quiet;
    // The run must be ready before anything is timed; its console lines are silenced only for this
    // start.
    if (!core.Start(false) || !core.WaitReady(60)) {
      std::fprintf(stderr, "camera: the run did not start\n");
      return;
    }
  }
  std::string why, error;
  cv::Vec3d position;
  // A failure here is reported but does not end the comparison.
  if (!HeadCameraPosition("RobotParam.txt", position, why)) std::fprintf(stderr, "%s\n", why.c_str());
  const DepthCamera camera = MakeDepthCamera(position);
  std::vector<double> capture, step;
  DepthFrame frame;
  for (int round = 0; round < kRounds; ++round) {
    double t0 = compare::ThreadSeconds();
    if (!CaptureEngineDepth(camera, frame, error)) {
      std::fprintf(stderr, "camera: %s\n", error.c_str());
      return;
    }
    capture.push_back(compare::ThreadSeconds() - t0);
    constexpr int kSteps = 50;
    t0 = compare::ThreadSeconds();
    // A single step is short against a capture, so 50 are timed together and the mean is recorded
    // as one value. Captures and steps alternate on the same run, so both see the same world.
    for (int n = 0; n < kSteps; ++n) CKelvaraSim::StepHeadless();
    step.push_back((compare::ThreadSeconds() - t0) / kSteps);
  }
  core.Shutdown();
  const double c = compare::Median(capture), s = compare::Median(step);
  std::printf("camera: a capture in a run with the README scene %.1f ms, one world step %.3f ms\n", 1e3 * c, 1e3 * s);
  // The two times are only stated, with no limit to meet.
  compare::PrintRow("camera_capture_vs_step", c, s, "s", "-", "stated");
}

// Writes one rendered frame to a temporary file, then in each round reads it back and turns that
// reading into obstacle cubes. Rendering and writing stay outside both timings.
void CompareGridFillWithLoad(const std::vector<SceneBox>& boxes) {
  double left[6], right[6];
  ReadyPosture(left, right);
  DepthFrame frame;
  std::string error;
  if (!CapturePostureDepth(MakeDepthCamera(cv::Vec3d(100, 0, 1500)), left, right, boxes, frame, error)) {
    std::fprintf(stderr, "camera: %s\n", error.c_str());
    return;
  }
  const std::string path = (std::filesystem::temp_directory_path() / "kelvara-bench-depth1.txt").string();
  if (!WriteDepthFile(path, frame)) {
    std::fprintf(stderr, "camera: cannot write %s\n", path.c_str());
    return;
  }
  std::vector<double> load, fill;
  std::size_t cubes = 0;
  for (int round = 0; round < kRounds; ++round) {
    DepthFrame read;
    double t0 = compare::ThreadSeconds();
    if (ReadDepthFile(path, read, error) != DepthFileRead::kImage) {
      std::fprintf(stderr, "camera: %s\n", error.c_str());
      return;
    }
    load.push_back(compare::ThreadSeconds() - t0);
    t0 = compare::ThreadSeconds();
    // Grid and cube list are new in each round, so no counts carry over, and their setup belongs
    // to the measured fill.
    ObstacleGrid grid;
    CountDepthGrid(read, grid);
    std::vector<SimObject> obstacles;
    AppendGridCubes(grid, obstacles);
    fill.push_back(compare::ThreadSeconds() - t0);
    cubes = obstacles.size();
  }
  std::filesystem::remove(path);
  const double f = compare::Median(fill), l = compare::Median(load);
  std::printf("camera: Start's grid from a full depth1.txt of the README scene (%zu cubes) %.2f ms, reading the "
              "file %.2f ms\n", cubes, 1e3 * f, 1e3 * l);
  // Met when filling takes no longer than reading, a ratio of at most 1.0.
  compare::PrintRow("grid_fill_vs_load", f, l, "s", compare::Met(f <= l), "<=1.0");
}

}  // namespace

int main() {
  dInitODE2(0);
  // Collision calls need ODE's per-thread data, so this comes after the initialisation and before
  // the first ray is cast on this thread.
  dAllocateODEDataForThread(dAllocateMaskAll);
  CObstaclePoints scene;
  std::string error;
  if (!LoadObstacleFile(KELVARA_SCENE_FILE, scene, error)) {
    std::fprintf(stderr, "camera: %s\n", error.c_str());
    return 1;
  }
  const std::vector<SceneBox> boxes = WorldBoxes(&scene);
  // Each comparison reports its own failure and returns, so the next one still runs. The exit
  // status is 1 only when the scene cannot be loaded.
  CompareRayCasters(boxes);
  CompareGridFillWithLoad(boxes);
  CompareCaptureWithStep(scene);
  // Has to come last: the geoms and spaces of the comparisons must be gone before ODE closes.
  dCloseODE();
  return 0;
}
