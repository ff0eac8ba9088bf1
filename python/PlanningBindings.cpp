// Bindings of the planner, obstacle sets and the pass file check.
#include "ModuleSupport.h"

#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "PassCheck.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

py::array_t<double> LoadObstacles(const py::object& path) { return PointArray(ObstacleArgument(path).get()); }

py::array_t<double> BuiltInObstacles() {
  CObstaclePoints points;
  AppendBuiltInObstacles(points);
  return PointArray(&points);
}

py::array_t<double> Plan(double x, double y, double z, std::optional<py::object> seed,
                         const py::object& obstacles) {
  const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
  const std::optional<std::uint32_t> s = seed ? std::optional(Seed(*seed)) : std::nullopt;
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  std::vector<std::array<double, 6>> path;
  LeftMovePlanResult result;
  {
    py::gil_scoped_release release;
    CSingleConfRRT planner;
    if (s) InitRandom(*s);
    result = PlanLeftMove(planner, goal[0], goal[1], goal[2], scene.get());
    path = LeftMovePath(planner);
  }
  std::fflush(stdout);
  if (result == LeftMovePlanResult::kNoSolution)
    throw NoSolutionError("no solution: the left arm's goal conversion fails for this goal");
  if (result == LeftMovePlanResult::kNoPath) throw NoPathError("no path: the planner gave up");
  return PathArray(path);
}
// ---- pass file check ----

const char* KindName(PassCheckKind kind) {
  switch (kind) {
    case PassCheckKind::kMalformed: return "malformed";
    case PassCheckKind::kJointLimit: return "joint_limit";
    case PassCheckKind::kObstacle: return "obstacle";
    case PassCheckKind::kArmsClose: return "arms_close";
    case PassCheckKind::kTooManyLines: return "too_many_lines";
  }
  return "";
}

py::dict FindingDict(const PassCheckFinding& f) {
  py::dict d;
  d["line"] = f.line;
  d["kind"] = KindName(f.kind);
  d["arm"] = f.arm == PassCheckArm::kLeft ? py::object(py::str("left"))
             : f.arm == PassCheckArm::kRight ? py::object(py::str("right"))
                                            : py::object(py::none());
  switch (f.kind) {
    case PassCheckKind::kMalformed: d["value"] = f.value; break;
    case PassCheckKind::kJointLimit:
      d["joint"] = f.joint;
      d["angle_deg"] = f.angleDeg;
      d["min_deg"] = f.minDeg;
      d["max_deg"] = f.maxDeg;
      break;
    case PassCheckKind::kObstacle:
      d["point"] = py::make_tuple(f.point[0], f.point[1], f.point[2]);
      d["point_index"] = f.pointIndex;
      d["segment"] = f.segment;
      break;
    case PassCheckKind::kArmsClose: d["distance_mm"] = f.distanceMm; break;
    case PassCheckKind::kTooManyLines: break;
  }
  if (f.kind == PassCheckKind::kObstacle || f.kind == PassCheckKind::kArmsClose) {
    d["from_line"] = f.fromLine == 0 ? py::object(py::none()) : py::object(py::int_(f.fromLine));
    d["along"] = f.fromLine == 0 ? 1.0 : f.along;
  }
  d["text"] = FormatPassCheckFinding(f);
  return d;
}

py::list Check(const py::object& passPath, const py::object& obstacles, double resolution,
               double clearance) {
  const std::string path = PathText(passPath);
  if (!std::isfinite(resolution) || resolution < kPassCheckMinResolutionDeg)
    throw py::value_error("resolution must be a number of degrees, at least 0.001");
  if (!std::isfinite(clearance) || clearance < 0)
    throw py::value_error("clearance must be a finite number of millimetres, not negative");
  PassCheckOptions options;
  options.resolutionDeg = resolution;
  options.clearanceMm = clearance;
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  options.obstacles = scene.get();
  std::vector<PassCheckFinding> findings;
  PassCheckSummary summary;
  std::string why;
  bool opened;
  {
    py::gil_scoped_release release;
    opened = CheckPassFile(path, options, findings, summary, &why);
  }
  if (!opened) {
    CannotOpen(path, why);
  }
  py::list out;
  for (const PassCheckFinding& f : findings) out.append(FindingDict(f));
  return out;
}

}  // namespace

void BindPlanning(py::module_& m) {
  m.def("check", &Check, py::arg("pass_path"), py::arg("obstacles") = py::none(),
        py::arg("resolution") = 1.0, py::arg("clearance") = 0.0);
  m.attr("LEFT_MOVE_START") = py::make_tuple(kLeftMoveStart[0], kLeftMoveStart[1], kLeftMoveStart[2],
                                             kLeftMoveStart[3], kLeftMoveStart[4], kLeftMoveStart[5]);
  m.def("plan", &Plan, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("seed") = py::none(),
        py::arg("obstacles") = py::none());
  m.def("load_obstacles", &LoadObstacles, py::arg("path"));
  m.def("builtin_obstacles", &BuiltInObstacles);
}
