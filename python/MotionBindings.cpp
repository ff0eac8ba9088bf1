// Bindings of safe motions: the validity test of a configuration and the motion planner.
#include "ModuleSupport.h"

#include "ArmValidity.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "NumberText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

[[noreturn]] void RaiseMotionFailure(const MotionResult& result, bool leftArm);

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
  ArmSurroundings around = RobotSurroundings();
  around.obstacles = scene.get();
  around.obstacleClearanceMm = around.armClearanceMm = Clearance(clearance);
  py::gil_scoped_release release;
  return ArmConfigurationValid(left, angles.data(), held ? held->data() : nullptr, around);
}

// A timed motion: the shortened path and its trajectory.
class Motion {
 public:
  explicit Motion(TimedMotion motion) : m_motion(std::move(motion)) {}

  py::array_t<double> Path() const { return Rows(m_motion.shortened); }
  py::array_t<double> RawPath() const { return Rows(m_motion.plan.path); }
  py::array_t<double> Times() const {
    const std::vector<double> times = m_motion.trajectory.NodeTimes();
    py::array_t<double> out(static_cast<py::ssize_t>(times.size()));
    std::copy(times.begin(), times.end(), out.mutable_data());
    return out;
  }
  double Duration() const { return m_motion.trajectory.Duration(); }
  double Length() const { return JointPathLength(m_motion.shortened); }
  py::array_t<double> Sample(double dt, bool speeds) const {
    if (!std::isfinite(dt) || dt < 1e-6 || dt > 10) throw py::value_error("dt must be from 1e-06 to 10 seconds");
    const double rows = TrajectorySampleCount(Duration(), dt);
    if (rows > kMostTrajectorySamples)
      throw py::value_error("dt " + FormatNumber(dt, 6) + " cuts the " + FormatNumber(Duration()) +
                            " s motion into " + FormatFixed(rows, 0) + " samples (at most " +
                            FormatFixed(kMostTrajectorySamples, 0) + ")");
    const TrajectorySamples s = SampleTimedPath(m_motion.trajectory, dt);
    return Rows(speeds ? s.qd : s.q);
  }
  std::string Repr() const {
    return "<kelvara.Motion: duration " + FormatFixed(Duration(), 3) + " s, length " + FormatFixed(Length(), 4) +
           " rad, " + std::to_string(m_motion.shortened.size()) + " nodes>";
  }

 private:
  static py::array_t<double> Rows(const JointPath& path) {
    py::array_t<double> out = Matrix(static_cast<py::ssize_t>(path.size()), 6);
    for (std::size_t i = 0; i < path.size(); ++i) std::copy(path[i].begin(), path[i].end(), out.mutable_data() + i * 6);
    return out;
  }
  TimedMotion m_motion;
};

}  // namespace

TimingLimits CheckedTimingLimits(double speed, double accel) {
  if (!std::isfinite(speed) || speed < 1e-3 || speed > 3) throw py::value_error("speed must be from 0.001 to 3 rad/s");
  if (!std::isfinite(accel) || accel < 1e-3 || accel > 100)
    throw py::value_error("accel must be from 0.001 to 100 rad/s^2");
  TimingLimits limits;
  limits.velocity = speed;
  limits.acceleration = accel;
  return limits;
}

namespace {

Motion PlanMotionBinding(const std::string& arm, double x, double y, double z, const py::object& start,
                         const py::object& other, const py::object& obstacles, double clearance,
                         const std::optional<py::object>& seed, double speed, double accel) {
  MotionRequest request;
  request.leftArm = ParseArmName(arm);
  const double goal[3] = {Finite(x, "x"), Finite(y, "y"), Finite(z, "z")};
  request.start = start.is_none() ? StartTarget(request.leftArm) : Joints(start, "start");
  const JointVector held = other.is_none() ? StartTarget(!request.leftArm) : Joints(other, "other");
  request.other = held.data();
  request.around.obstacleClearanceMm = request.around.armClearanceMm = Clearance(clearance);
  const TimingLimits limits = CheckedTimingLimits(speed, accel);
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
  TimedMotion motion;
  {
    py::gil_scoped_release release;
    motion = PlanTimedMotion(request, goal[0], goal[1], goal[2], limits);
  }
  if (interrupted) throw py::error_already_set();
  if (!motion.plan.Planned()) RaiseMotionFailure(motion.plan, request.leftArm);
  return Motion(std::move(motion));
}

}  // namespace

py::object MotionObject(TimedMotion motion) { return py::cast(Motion(std::move(motion))); }

[[noreturn]] void RaiseMotionFailure(const MotionResult& result, bool leftArm) {
  const std::string why = MotionFailureText(result, leftArm);
  if (result.NoSolution()) throw NoSolutionError("no solution: " + why);
  throw NoPathError("no path: " + why);
}

void BindMotion(py::module_& m) {
  m.def("valid", &Valid, py::arg("arm"), py::arg("q"), py::kw_only(), py::arg("other") = py::none(),
        py::arg("obstacles") = py::none(), py::arg("clearance") = 0.0);
  py::class_<Motion>(m, "Motion",
                     "A timed motion of one arm: the shortened joint path (radians) and its trajectory "
                     "within the speed and acceleration limits, no stop at its nodes.")
      .def_property_readonly("path", &Motion::Path, "The shortened path, radians, shape (N, 6): start to goal.")
      .def_property_readonly("raw_path", &Motion::RawPath, "The planner's path before shortening, radians.")
      .def_property_readonly("times", &Motion::Times,
                             "When the trajectory passes each node, seconds, shape (N,): 0 ... duration.")
      .def_property_readonly("duration", &Motion::Duration, "The trajectory's seconds.")
      .def_property_readonly("length", &Motion::Length, "The path's joint-space length, radians.")
      .def("sample", &Motion::Sample, py::arg("dt"), py::arg("speeds") = false,
           "Joint angles (radians) every dt seconds from 0 to the end, shape (T, 6); with "
           "speeds=True their speeds (rad/s).")
      .def("__array__", [](const Motion& motion, py::args) { return motion.Path(); })
      .def("__len__", [](const Motion& motion) { return motion.Path().shape(0); })
      .def("__repr__", &Motion::Repr);
  m.def("motion", &PlanMotionBinding, py::arg("arm"), py::arg("x"), py::arg("y"), py::arg("z"), py::kw_only(),
        py::arg("start") = py::none(), py::arg("other") = py::none(), py::arg("obstacles") = py::none(),
        py::arg("clearance") = 0.0, py::arg("seed") = py::none(), py::arg("speed") = 0.4, py::arg("accel") = 1.0);
}
