// The head's depth camera: images of the robot in a posture among obstacles, and their points.
#include "ModuleSupport.h"

#include "HeadCamera.h"
#include "MotionPlanner.h"
#include "NumberText.h"

#include <cmath>
#include <filesystem>

namespace {

// Renders what the head's depth camera sees of the robot among obstacles, and turns such depth
// images back into points. Both entry points convert and check their Python arguments first, so a
// bad value raises before the heavy work starts. They then release the GIL while plain C++ data is
// processed and hold it again before the NumPy result is made. The camera builder and the image
// conversion sit outside the unnamed namespace because the simulation bindings share them.
double InRange(double v, double least, double most, const char* name) {
  // The negated form also rejects NaN, which fails both comparisons; testing v < least || v > most
  // would let it through. Both ends are allowed.
  if (!(v >= least && v <= most))
    throw py::value_error(std::string(name) + " must be from " + FormatNumber(least, 10) + " to " +
                          FormatNumber(most, 10));
  return v;
}

int Pixels(int v, const char* name) {
  if (v < 1 || v > 4096) throw py::value_error(std::string(name) + " must be from 1 to 4096 pixels");
  return v;
}

// Fills q with one arm's six joint angles in radians. None selects the ready posture, and anything
// else must convert to an array of shape (6,) whose values fit single precision.
void Posture(const py::object& value, bool leftArm, double q[6]) {
  if (value.is_none()) {
    const JointVector ready = StartTarget(leftArm);
    std::copy(ready.begin(), ready.end(), q);
    return;
  }
  const char* name = leftArm ? "left" : "right";
  const Array a = value.cast<Array>();
  // The shape check has to come first, since CheckValues and the copy read six values without
  // looking at the array's length.
  CheckShape(a, 6, name);
  CheckValues(a.data(), 6, name, true);
  std::copy(a.data(), a.data() + 6, q);
}

// None reads the camera's point from RobotParam.txt, a relative path, so the result depends on the
// working directory. Otherwise three finite numbers in mm are needed.
cv::Vec3d Position(const py::object& value) {
  if (value.is_none()) {
    std::string why;
    cv::Vec3d position;
    if (!HeadCameraPosition("RobotParam.txt", position, why)) throw py::value_error(why);
    return position;
  }
  const Array a = value.cast<Array>();
  CheckShape(a, 3, "position");
  CheckValues(a.data(), 3, "position", false);
  return cv::Vec3d(a.data()[0], a.data()[1], a.data()[2]);
}

py::array_t<float> Camera(const py::object& obstacles, const py::object& left, const py::object& right, int width,
                          int height, double fov, double tilt, double nearMm, double farMm, double noise,
                          const py::object& seed, const py::object& param) {
  double l[6], r[6];
  Posture(left, true, l);
  Posture(right, false, r);
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  // A null scene stands for the built-in cubes, so None must not go through ObstacleArgument,
  // which expects points or a path.
  const std::vector<SceneBox> boxes = WorldBoxes(scene.get());
  std::string why;
  cv::Vec3d position;
  if (!HeadCameraPosition(param.is_none() ? "RobotParam.txt" : PathText(param), position, why))
    throw py::value_error(why);
  const DepthCamera camera = CameraArgument(position, width, height, fov, tilt, nearMm, farMm, noise, seed);
  DepthFrame frame;
  std::string error;
  // The outcome is kept in locals declared outside the block, so that the exception and the array
  // are made only once the GIL is held again.
  bool ok;
  {
    // Nothing inside this scope may touch a Python object; the camera, postures, boxes and frame
    // are all C++ locals by now.
    py::gil_scoped_release release;
    ok = CapturePostureDepth(camera, l, r, boxes, frame, error);
  }
  if (!ok) throw KelvaraError(error);
  return DepthArray(frame);
}

py::array_t<double> DepthToPoints(const py::array_t<float, py::array::c_style | py::array::forcecast>& depth,
                                  double fov, double tilt, const py::object& position, const py::object& left,
                                  const py::object& right, bool dropRobot, bool dropFloor) {
  if (depth.ndim() != 2) throw py::value_error("depth must have shape (H, W)");
  DepthFrame frame;
  // NumPy puts rows first, so shape(1) is the width: an image of shape (480, 640) gives a camera
  // 640 wide and 480 high.
  frame.camera = MakeDepthCamera(Position(position), Pixels(static_cast<int>(depth.shape(1)), "the width"),
                                 Pixels(static_cast<int>(depth.shape(0)), "the height"),
                                 InRange(fov, 1, 170, "fov"), InRange(tilt, -90, 90, "tilt"));
  Posture(left, true, frame.left);
  Posture(right, false, frame.right);
  // The pixels are copied because depth can be the caller's own array when its type and layout
  // already match; the clean-up below must not change that array.
  frame.depth.assign(depth.data(), depth.data() + depth.size());
  for (float& d : frame.depth)
    if (!std::isfinite(d) || d < 0) d = 0;  // no return, as NaN marks it in many tools
  std::vector<cv::Vec3d> points;
  {
    py::gil_scoped_release release;
    points = FramePoints(frame, dropRobot, dropFloor);
  }
  // When no point remains this is an array of shape (0, 3), not None or an error.
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(points.size()), 3);
  double* o = out.mutable_data();
  // Point i fills o[3i] to o[3i + 2], so point 2 lands in o[6] to o[8].
  for (std::size_t i = 0; i < points.size(); ++i)
    for (int k = 0; k < 3; ++k) o[3 * i + k] = points[i][k];
  return out;
}

}  // namespace

DepthCamera CameraArgument(const cv::Vec3d& position, int width, int height, double fov, double tilt, double nearMm,
                           double farMm, double noise, const py::object& seed) {
  DepthCamera camera = MakeDepthCamera(position, Pixels(width, "width"), Pixels(height, "height"),
                                       InRange(fov, 1, 170, "fov"), InRange(tilt, -90, 90, "tilt"));
  camera.nearMm = InRange(nearMm, 0, 1e6, "near");
  camera.farMm = InRange(farMm, 0, 1e6, "far");
  // Each limit has passed its own range check, but the pair can still be empty or reversed: near
  // 500 with far 500 is refused.
  if (!(camera.nearMm < camera.farMm)) throw py::value_error("near must be below far");
  camera.noiseMm = InRange(noise, 0, 1000, "noise");
  camera.seed = Seed(seed);
  return camera;
}

// Copies the image into an array that owns its memory, so the frame may go away afterwards.
// frame.depth must hold exactly height times width values, row by row, because the copy runs to
// its end without checking.
py::array_t<float> DepthArray(const DepthFrame& frame) {
  py::array_t<float> out({py::ssize_t{frame.camera.height}, py::ssize_t{frame.camera.width}});
  std::copy(frame.depth.begin(), frame.depth.end(), out.mutable_data());
  return out;
}

void BindCamera(py::module_& m) {
  m.def("camera", &Camera, py::kw_only(), py::arg("obstacles") = py::none(), py::arg("left") = py::none(),
        py::arg("right") = py::none(), py::arg("width") = kCameraWidth, py::arg("height") = kCameraHeight,
        py::arg("fov") = kCameraFovDeg, py::arg("tilt") = kCameraTiltDeg, py::arg("near") = kCameraNearMm,
        py::arg("far") = kCameraFarMm, py::arg("noise") = 0.0, py::arg("seed") = 1, py::arg("param") = py::none(),
        "What the head's depth camera sees of the robot in a posture (left, right: six angles in radians, "
        "default the ready posture) among obstacles (an (N, 3) array or an obstacle file, put into the world as "
        "run puts them; default the built-in cubes): an (height, width) float32 array of depths in mm along the "
        "view, 0 where nothing returns. The camera stands at CAMERA_X/Y/Z of param (default RobotParam.txt of "
        "the working directory) and looks along +x, tilted down by tilt degrees; fov is the horizontal field "
        "of view; near, far the range returned (mm); noise a Gaussian of that many mm at 1 m, growing with the "
        "depth squared, repeatable by seed.");
  m.def("depth_to_points", &DepthToPoints, py::arg("depth"), py::kw_only(), py::arg("fov") = kCameraFovDeg,
        py::arg("tilt") = kCameraTiltDeg, py::arg("position") = py::none(), py::arg("left") = py::none(),
        py::arg("right") = py::none(), py::arg("drop_robot") = false, py::arg("drop_floor") = false,
        "The points (N, 3) in mm in the robot frame, row by row, that a depth image of shape (H, W) sees "
        "(pixels of 0, NaN or below 0 see nothing). fov and tilt as the image was taken with; position the "
        "camera's point (default CAMERA_X/Y/Z of RobotParam.txt in the working directory). drop_robot leaves "
        "out the robot's own bodies in the posture left, right (default the ready posture); drop_floor the "
        "points below 1 mm. With both, what kelvara-cli camera --points writes.");
}
