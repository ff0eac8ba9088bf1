// Bindings of safe motions: the validity test of a configuration and the motion planner.
#include "ModuleSupport.h"

#include "ArmValidity.h"
#include "MotionPlanner.h"

#include <chrono>
#include <cmath>
#include <optional>

namespace {

JointVector Joints(const py::object& value, const char* name) {
  const Array a = value.cast<Array>();
  CheckShape(a, 6, name);
  CheckValues(a.data(), 6, name, true);
  JointVector q;
  std::copy(a.data(), a.data() + 6, q.begin());
  return q;
}

double Clearance(double mm) {
  if (!std::isfinite(mm) || mm < 0 || mm > 1000) throw py::value_error("clearance must be from 0 to 1000 mm");
  return mm;
}

bool Valid(const std::string& arm, const py::object& q, const py::object& other, const py::object& obstacles,
           double clearance) {
  const bool left = ParseArmName(arm);
  const JointVector angles = Joints(q, "q");
  std::optional<JointVector> held;
  if (!other.is_none()) held = Joints(other, "other");
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  ArmSurroundings around;
  around.obstacles = scene.get();
  around.obstacleClearanceMm = around.armClearanceMm = Clearance(clearance);
  py::gil_scoped_release release;
  return ArmConfigurationValid(left, angles.data(), held ? held->data() : nullptr, around);
}

py::array_t<double> Motion(const std::string& arm, double x, double y, double z, const py::object& start,
                           const py::object& other, const py::object& obstacles, double clearance,
                           const std::optional<py::object>& seed) {
  MotionRequest request;
  request.leftArm = ParseArmName(arm);
  const double goal[3] = {Finite(x, "x"), Finite(y, "y"), Finite(z, "z")};
  request.start = start.is_none() ? StartTarget(request.leftArm) : Joints(start, "start");
  const JointVector held = other.is_none() ? StartTarget(!request.leftArm) : Joints(other, "other");
  request.other = held.data();
  request.around.obstacleClearanceMm = request.around.armClearanceMm = Clearance(clearance);
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  request.around.obstacles = scene.get();
  request.seed = seed ? Seed(*seed)
                      : static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  bool interrupted = false;
  request.poll = [&interrupted] {
    py::gil_scoped_acquire gil;
    interrupted = PyErr_CheckSignals() != 0;
    return !interrupted;
  };
  MotionResult result;
  {
    py::gil_scoped_release release;
    result = PlanMotionTo(request, goal[0], goal[1], goal[2]);
  }
  if (interrupted) throw py::error_already_set();
  const std::string why = MotionFailureText(result, request.leftArm);
  if (result.failure == MotionFailure::kNoSolution) throw NoSolutionError("no solution: " + why);
  if (!result.Planned()) throw NoPathError("no path: " + why);
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(result.path.size()), 6);
  for (std::size_t i = 0; i < result.path.size(); ++i)
    std::copy(result.path[i].begin(), result.path[i].end(), out.mutable_data() + i * 6);
  return out;
}

}  // namespace

void BindMotion(py::module_& m) {
  m.def("valid", &Valid, py::arg("arm"), py::arg("q"), py::kw_only(), py::arg("other") = py::none(),
        py::arg("obstacles") = py::none(), py::arg("clearance") = 0.0);
  m.def("motion", &Motion, py::arg("arm"), py::arg("x"), py::arg("y"), py::arg("z"), py::kw_only(),
        py::arg("start") = py::none(), py::arg("other") = py::none(), py::arg("obstacles") = py::none(),
        py::arg("clearance") = 0.0, py::arg("seed") = py::none());
}
