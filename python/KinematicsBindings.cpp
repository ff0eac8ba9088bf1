// Bindings of the kinematics and the planner's random source.
#include "ModuleSupport.h"

#include "ArmCollisionModel.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"
#include "Random.h"

#include <cmath>

namespace {

// Offers forward and inverse kinematics, a collision query and the planner's random numbers to
// Python. Arguments are checked before anything is computed, and angles and poses narrow to float
// for the conversions that take single precision. A single goal and a batch share one conversion
// but report failure differently: the first raises NoSolution, the second leaves a row of NaN. The
// array loops run without the GIL on raw pointers taken beforehand.
py::array_t<double> Fk(const std::string& arm, const Array& q) {
  const bool left = ParseArmName(arm);
  bool single = false;
  const py::ssize_t n = Rows(q, 6, "q", single);
  CheckValues(q.data(), n * 6, "q", true);
  py::array_t<double> out = Matrix(n, 6);
  const double* in = q.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      float qf[6], pose[6];
      // The narrowing cannot overflow, since CheckValues has refused values beyond single
      // precision.
      for (int j = 0; j < 6; ++j) qf[j] = static_cast<float>(in[r * 6 + j]);
      HandPoseInRobotFrame(left, qf, pose);
      for (int j = 0; j < 6; ++j) o[r * 6 + j] = pose[j];
    }
  }
  // The result follows the input's shape: (6,) gives (6,), while (1, 6) stays (1, 6).
  if (single) out = out.reshape({6});
  return out;
}

// The arm's goal conversion (mm, degrees, robot frame); false when it fails.
bool Convert(bool left, const double goal[6], double q[6]) {
  float g[6], qf[6];
  for (int j = 0; j < 6; ++j) g[j] = static_cast<float>(goal[j]);
  const bool ok = left ? LeftGoalToJoints(qf, g) : RightGoalToJoints(qf, g);
  // On failure all six outputs become NaN and qf is not read, so no partly computed angles reach
  // the caller.
  for (int j = 0; j < 6; ++j) q[j] = ok ? qf[j] : std::nan("");
  return ok;
}

py::array_t<double> Ik(const std::string& arm, double x, double y, double z, double roll, double pitch,
                       double yaw, bool all) {
  const bool left = ParseArmName(arm);
  const double goal[6] = {Finite(x, "x"),     Finite(y, "y"),       Finite(z, "z"),
                          Finite(roll, "roll"), Finite(pitch, "pitch"), Finite(yaw, "yaw")};
  if (const std::string problem = GoalValuesProblem(goal); !problem.empty()) throw py::value_error(problem);
  // This mode returns an array of shape (0, 6) when no branch reaches the pose, where the
  // single-solution mode below raises.
  if (all) {
    // Every branch that reaches the pose: (K, 6), K from 0 to 8, in branch order.
    const double rad = std::acos(-1.0) / 180.0;
    IkSolution solutions[kIkBranches];
    // The goal keeps its angles in degrees, while the rotation is built from radians: a yaw of 90
    // is passed as about 1.5708. Only the first n entries of solutions are copied out.
    const int n = HandPoseSolutions(left, goal, IkGoalRotation(goal[3] * rad, goal[4] * rad, goal[5] * rad),
                                    solutions);
    py::array_t<double> rows = Matrix(n, 6);
    for (int i = 0; i < n; ++i) std::copy(solutions[i].q, solutions[i].q + 6, rows.mutable_data() + i * 6);
    return rows;
  }
  py::array_t<double> out(6);
  if (!Convert(left, goal, out.mutable_data()))
    throw NoSolutionError("no solution: the " + arm + " arm's goal conversion fails for this goal");
  return out;
}

py::array_t<double> IkBatch(const std::string& arm, const Array& goals) {
  const bool left = ParseArmName(arm);
  if (goals.ndim() != 2 || (goals.shape(1) != 3 && goals.shape(1) != 6))
    throw py::value_error("goals must have shape (N, 3) or (N, 6), not " + ShapeText(goals));
  const py::ssize_t n = goals.shape(0), width = goals.shape(1);
  CheckValues(goals.data(), n * width, "goals", true);
  const double* in = goals.data();
  // The whole batch is checked before any row is converted, so one bad goal rejects the call and
  // names its row, counted from 0.
  for (py::ssize_t r = 0; r < n; ++r) {
    double goal[6] = {0, 0, 0, 0, 0, 0};
    for (py::ssize_t c = 0; c < width; ++c) goal[c] = in[r * width + c];
    if (const std::string problem = GoalValuesProblem(goal); !problem.empty())
      throw py::value_error("goals row " + std::to_string(r) + ": " + problem);
  }
  py::array_t<double> out = Matrix(n, 6);
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      // Rows of three leave the angles at zero: 300, 200, 100 becomes the goal 300, 200, 100, 0,
      // 0, 0.
      double goal[6] = {0, 0, 0, 0, 0, 0};
      for (py::ssize_t c = 0; c < width; ++c) goal[c] = in[r * width + c];
      // The returned flag can be dropped because a failed goal already shows as NaN in its own
      // row, and the other rows are unaffected.
      Convert(left, goal, o + r * 6);
    }
  }
  return out;
}

int Collide(const std::string& arm, const Array& q, const Array& point) {
  const bool left = ParseArmName(arm);
  CheckShape(q, 6, "q");
  CheckShape(point, 3, "point");
  CheckValues(q.data(), 6, "q", false);
  CheckValues(point.data(), 3, "point", false);
  // The model takes doubles directly, which is why the checks above ask only for finite values.
  return CArmCollisionModel::CollidingSegment(q.data(), point.data(), left);
}

py::array RandomNumbers(const py::object& seed, py::ssize_t count, bool unit) {
  const std::uint32_t s = Seed(seed);
  if (count < 0) throw py::value_error("count must not be negative");
  // Reseeding on every call makes the same seed and count repeat the same numbers. It also resets
  // the source for whatever else draws from it afterwards.
  InitRandom(s);
  // The two modes differ in element type, float64 here and uint32 below, hence the untyped
  // py::array as return type.
  if (unit) {
    py::array_t<double> out(count);
    for (py::ssize_t i = 0; i < count; ++i) out.mutable_data()[i] = NextRandomUnit();
    return out;
  }
  py::array_t<std::uint32_t> out(count);
  for (py::ssize_t i = 0; i < count; ++i) out.mutable_data()[i] = NextRandom32();
  return out;
}

}  // namespace

void BindKinematics(py::module_& m) {
  m.def("fk", &Fk, py::arg("arm"), py::arg("q"));
  m.def("ik", &Ik, py::arg("arm"), py::arg("x"), py::arg("y"), py::arg("z"), py::arg("roll") = 0.0,
        py::arg("pitch") = 0.0, py::arg("yaw") = 0.0, py::kw_only(), py::arg("all") = false);
  m.def("ik_batch", &IkBatch, py::arg("arm"), py::arg("goals"));
  m.def("collide", &Collide, py::arg("arm"), py::arg("q"), py::arg("point"));
  m.def("random", &RandomNumbers, py::arg("seed"), py::arg("count") = 10, py::arg("unit") = false);
}
