// What the module's bindings share: the exceptions, argument checks and
// conversions between arrays and the libraries' types.
#pragma once

#include "ObstaclePoints.h"

#include <opencv2/core.hpp>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

// What a failed motion's exception carries besides its message, as attributes (reason,
// failure, arm, body, obstacle, joint, miss_mm, samples), so that a study sorts its failures
// without reading the text. Empty texts and zero counts become None.
struct FailureFields {
  std::string reason;    // the message after "no path: " or "no solution: "
  std::string failure;   // its kind: "goal collides", "no path", ...
  std::string arm;       // the arm it concerns
  std::string body;      // that arm's body in contact
  std::string obstacle;  // what the body meets: a fixed part or the other arm's body
  bool hasPoint = false;  // ... or an obstacle point
  double point[3] = {};
  int joint = 0;  // 1..6: the joint outside its limits
  double missMm = 0.0;
  std::size_t samples = 0;  // the search's budget, when it ran out
};

struct KelvaraError : std::runtime_error {
  using std::runtime_error::runtime_error;
  KelvaraError(const std::string& message, FailureFields f)
      : std::runtime_error(message), fields(std::make_shared<const FailureFields>(std::move(f))) {}
  std::shared_ptr<const FailureFields> fields;
};
struct NoSolutionError : KelvaraError {
  using KelvaraError::KelvaraError;
};
struct NoPathError : KelvaraError {
  using KelvaraError::KelvaraError;
};

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// true for "left", false for "right"; ValueError otherwise.
bool ParseArmName(const std::string& arm);
std::string ShapeText(const Array& a);
// The values must be finite numbers that single precision holds, as
// kelvara-cli's strict parsing demands of the same numbers.
void CheckValues(const double* v, py::ssize_t n, const char* name, bool singlePrecision);
double Finite(double v, const char* name, bool singlePrecision = true);
// Rows of `width` values: a (width,) array is one row (single), (N, width) is N rows.
py::ssize_t Rows(const Array& a, py::ssize_t width, const char* name, bool& single);
void CheckShape(const Array& a, py::ssize_t length, const char* name);
// A goal coordinate as the goal edits read it (whole millimetres).
int GoalMillimetres(double v, const char* name);
// A seed: any integer from 0 to 2**32 - 1 (TypeError for a non-integer).
std::uint32_t Seed(const py::object& seed);
// A motion search's budget of random samples: 100 to kMostMotionSamples; ValueError otherwise.
std::size_t SampleBudget(std::int64_t samples);
// A path as str, bytes or os.PathLike; ValueError when it holds a NUL.
std::string PathText(const py::object& path);
// A file that could not be opened: FileNotFoundError when it is missing,
// else OSError with the reason.
[[noreturn]] void CannotOpen(const std::string& path, const std::string& why);
// A file that could not be written: OSError with the system's error (FileNotFoundError,
// PermissionError, ...), or with the writer's reason when one of its rules refused the target.
struct WriteFailure;
[[noreturn]] void RaiseWriteFailure(const std::string& path, const WriteFailure& failure);
py::array_t<double> Matrix(py::ssize_t rows, py::ssize_t cols);
py::array_t<double> PathArray(const std::vector<std::array<double, 6>>& path);
// An obstacle argument: an (N, 3) array of points or the path of an obstacle file in any of
// the scene formats, a mesh sampled every meshSpacing mm (ValueError outside 0.5 to 100).
std::unique_ptr<CObstaclePoints> ObstacleArgument(const py::object& obstacles, double meshSpacing = 5.0);
// True when an argument names a file (str, bytes, os.PathLike) rather than holding values.
bool IsPathArgument(const py::object& value);
py::array_t<double> PointArray(const CObstaclePoints* points);

// The depth camera, shared by kelvara.camera and Simulation.depth: the camera from the keyword
// arguments (ValueError for values out of range), and an image as an (H, W) float32 array.
struct DepthCamera;
struct DepthFrame;
DepthCamera CameraArgument(const cv::Vec3d& position, int width, int height, double fov, double tilt,
                           double nearMm, double farMm, double noise, const py::object& seed);
py::array_t<float> DepthArray(const DepthFrame& frame);

// Safe motions, shared by the module's functions and the Simulation: a kelvara.Motion of a
// timed motion; the exception of a motion that was not planned; checked timing limits.
struct TimedMotion;
struct MotionResult;
struct TimingLimits;
struct ArmGoal;
struct GoalMotion;
struct DualGoalMotion;
py::object MotionObject(TimedMotion motion);
py::object MotionObject(GoalMotion motion);
py::object MotionObject(DualGoalMotion motion, const char* otherYields);
// The goal of one arm from the keyword arguments that motion() and Simulation.move() share:
// the hand point x, y, z, or `to` (six joint angles); rpy (degrees, as fk prints a pose),
// free_axis, any_orientation, line. ValueError when they do not fit together.
ArmGoal GoalArgument(const py::object& x, const py::object& y, const py::object& z, const py::object& rpy,
                     bool freeAxis, bool anyOrientation, const py::object& to, bool line);
// One arm's goal of a motion of both arms: three numbers (the hand point) or a dict with "xyz"
// or "to", and "rpy", "free_axis", "any_orientation".
ArmGoal GoalSpec(const py::object& spec, const char* name);
[[noreturn]] void RaiseMotionFailure(const MotionResult& result, bool leftArm);
TimingLimits CheckedTimingLimits(double speed, double accel);

// Registration of each group of bindings.
void BindKinematics(py::module_& m);
void BindPlanning(py::module_& m);
void BindSimulation(py::module_& m);
void BindMotion(py::module_& m);
void BindRobot(py::module_& m);
void BindCamera(py::module_& m);
