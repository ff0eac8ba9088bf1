// Bindings of the planner, obstacle sets and the pass file check.
#include "ModuleSupport.h"

#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "PassCheck.h"
#include "RobotShapes.h"
#include "PassWriter.h"
#include "Random.h"
#include "SingleConfRRT.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Takes the spacing as a raw object so its type can be judged before conversion. Python's bool is
// a subclass of int, hence its separate test; PyNumber_Check also lets in other numeric types,
// such as numpy scalars.
py::array_t<double> LoadObstacles(const py::object& path, const py::object& meshSpacing) {
  // A number of mm; True would otherwise be taken for 1 mm.
  if (py::isinstance<py::bool_>(meshSpacing) || !(py::isinstance<py::int_>(meshSpacing) || py::isinstance<py::float_>(meshSpacing) ||
                                                 PyNumber_Check(meshSpacing.ptr())))
    throw py::type_error("mesh_spacing must be a number of mm, not " + std::string(py::str(py::type::of(meshSpacing).attr("__name__"))));
  // The temporary that owns the points lives to the end of the full expression, so they exist
  // while PointArray reads them.
  return PointArray(ObstacleArgument(path, meshSpacing.cast<double>()).get());
}

py::array_t<double> BuiltInObstacles() {
  CObstaclePoints points;
  AppendBuiltInObstacles(points);
  return PointArray(&points);
}

// Plans a move of the left arm to a point in whole millimetres and returns the joint path.
// Arguments are converted before the GIL is released, and exceptions are thrown only after it is
// held again.
py::array_t<double> Plan(double x, double y, double z, std::optional<py::object> seed,
                         const py::object& obstacles) {
  const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
  // Empty when no seed is given; InitRandom is then skipped and the generator continues from its
  // present state.
  const std::optional<std::uint32_t> s = seed ? std::optional(Seed(*seed)) : std::nullopt;
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  std::vector<std::array<double, 6>> path;
  LeftMovePlanResult result;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    CSingleConfRRT planner;
    // Seeding has to precede the search, or the same seed would not lead to the same draws.
    if (s) InitRandom(*s);
    // Ctrl-C (or a signal handler that raises) stops a long search.
    result = PlanLeftMove(planner, goal[0], goal[1], goal[2], scene.get(), [&interrupted] {
      py::gil_scoped_acquire gil;
      interrupted = PyErr_CheckSignals() != 0;
      return !interrupted;
    });
    // Fetched inside the block because the planner is destroyed at its end.
    path = LeftMovePath(planner);
  }
  // C's stdout has its own buffer, which Python's sys.stdout does not flush; emptying it here
  // keeps printed text in order.
  std::fflush(stdout);
  // An interrupted search also yields a result value, so the pending Python exception is raised
  // before that value is looked at.
  if (interrupted) throw py::error_already_set();
  if (result == LeftMovePlanResult::kNoSolution)
    throw NoSolutionError("no solution: " + LeftMoveFailureText(goal[0], goal[1], goal[2], scene.get()));
  if (result == LeftMovePlanResult::kNoPath)
    throw NoPathError("no path: " + LeftMoveFailureText(goal[0], goal[1], goal[2], scene.get()));
  return PathArray(path);
}
// ---- pass file check ----

const char* KindName(PassCheckKind kind) {
  // The texts are what Python callers compare with. The switch has no default, so a compiler can
  // warn when a new kind lacks a name.
  switch (kind) {
    case PassCheckKind::kMalformed: return "malformed";
    case PassCheckKind::kJointLimit: return "joint_limit";
    case PassCheckKind::kObstacle: return "obstacle";
    case PassCheckKind::kArmsClose: return "arms_close";
    case PassCheckKind::kTooManyLines: return "too_many_lines";
    case PassCheckKind::kHalfTurn: return "half_turn";
    case PassCheckKind::kBody: return "body";
  }
  return "";
}

// Builds a dict whose keys depend on the finding: line, kind, arm and text are present for each,
// the rest only where they apply. Needs the GIL, so Check calls it after the file has been read.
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
    case PassCheckKind::kHalfTurn:
      d["joint"] = f.joint;
      // For a half turn angleDeg holds the size of the turn, not a joint angle, hence the
      // different key.
      d["turn_deg"] = f.angleDeg;
      d["from_line"] = f.fromLine;
      break;
    case PassCheckKind::kBody: d["part"] = RobotFixedParts()[f.part].name; break;
  }
  if (f.body >= 0) {  // the robot's shapes: the bodies, the gap and what was needed
    // When the arms are close, body is the left arm's and otherBody the right's, whatever f.arm
    // says. Body 3 with otherBody 7 thus names the left arm's 3 and the right arm's 7. For other
    // kinds, f.arm decides.
    d["body"] = ArmBodyName(f.kind == PassCheckKind::kArmsClose || f.arm != PassCheckArm::kRight, f.body);
    if (f.otherBody >= 0) d["other_body"] = ArmBodyName(false, f.otherBody);
    d["distance_mm"] = f.distanceMm;
    d["need_mm"] = f.needMm;
    // Only obstacle findings carry a segment. The None default keeps pop from raising KeyError for
    // the others.
    d.attr("pop")("segment", py::none());
  }
  if (f.kind == PassCheckKind::kObstacle || f.kind == PassCheckKind::kArmsClose || f.kind == PassCheckKind::kBody) {
    // A fromLine of 0 means there is no earlier line: from_line becomes None and along 1.0.
    // Otherwise both are passed on as found.
    d["from_line"] = f.fromLine == 0 ? py::object(py::none()) : py::object(py::int_(f.fromLine));
    d["along"] = f.fromLine == 0 ? 1.0 : f.along;
  }
  d["text"] = FormatPassCheckFinding(f);
  return d;
}

// Returns the findings as a list, empty when there are none. Problems within the file become
// findings; an exception about the file itself is for one that could not be opened.
py::list Check(const py::object& passPath, const py::object& obstacles, double resolution,
               double clearance, const std::string& model) {
  const std::string path = PathText(passPath);
  // NaN would pass the comparison alone, hence the finiteness test in front.
  if (!std::isfinite(resolution) || resolution < kPassCheckMinResolutionDeg)
    throw py::value_error("resolution must be a number of degrees, at least 0.001");
  if (!std::isfinite(clearance) || clearance < 0)
    throw py::value_error("clearance must be a finite number of millimetres, not negative");
  PassCheckOptions options;
  // "robot" leaves the default of PassCheckOptions in place; only "planner" changes the shapes.
  if (model == "planner")
    options.shapes = ArmShapes::kPlanner;
  else if (model != "robot")
    throw py::value_error("model must be 'robot' or 'planner'");
  options.resolutionDeg = resolution;
  options.clearanceMm = clearance;
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  // A borrowed pointer: scene must stay alive until CheckPassFile returns.
  options.obstacles = scene.get();
  std::vector<PassCheckFinding> findings;
  PassCheckSummary summary;
  std::string why;
  bool opened;
  {
    // The findings are plain C++ values, so the whole check can run without the GIL; the dicts are
    // made afterwards.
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

// Copies the rows into C++ storage, which can be read without the GIL. One row counts as n = 1 in
// either form, so the single flag is not needed here.
std::vector<std::array<double, 6>> Rows6(const py::object& value, const char* name) {
  const Array a = value.cast<Array>();
  bool single = false;
  const py::ssize_t n = Rows(a, 6, name, single);
  CheckValues(a.data(), n * 6, name, true);
  std::vector<std::array<double, 6>> rows(static_cast<std::size_t>(n));
  for (py::ssize_t r = 0; r < n; ++r) std::copy(a.data() + r * 6, a.data() + r * 6 + 6, rows[r].begin());
  return rows;
}

// Writes the joint rows of both arms to one file. The row counts are matched before the file is
// touched, so a mismatch leaves nothing written.
void WritePass(const py::object& pathObject, const py::object& left, const py::object& right) {
  const std::string path = PathText(pathObject);
  std::vector<std::array<double, 6>> l = Rows6(left, "left"), r = Rows6(right, "right");
  // One row of an arm holds that arm still on every line.
  if (l.size() == 1 && r.size() > 1) l.assign(r.size(), l[0]);
  if (r.size() == 1 && l.size() > 1) r.assign(l.size(), r[0]);
  // Counts can still differ here when neither arm has exactly one row, such as 3 and 5, or when
  // one arm has none.
  if (l.size() != r.size())
    throw py::value_error("left and right must have the same number of rows (or one of them one row), not " +
                          std::to_string(l.size()) + " and " + std::to_string(r.size()));
  WriteFailure failure;
  bool written;
  {
    py::gil_scoped_release release;
    written = WritePassFile(path, l, r, &failure);
  }
  // Raised outside the block above, because a Python exception needs the GIL.
  if (!written) RaiseWriteFailure(path, failure);
}

}  // namespace

// Registers the pass file, planner and obstacle functions. The py::arg names follow the parameter
// order of each function, as pybind11 matches them by position.
void BindPlanning(py::module_& m) {
  m.def("check", &Check, py::arg("pass_path"), py::arg("obstacles") = py::none(),
        py::arg("resolution") = 1.0, py::arg("clearance") = 0.0, py::arg("model") = "robot");
  m.attr("LEFT_MOVE_START") = py::make_tuple(kLeftMoveStart[0], kLeftMoveStart[1], kLeftMoveStart[2],
                                             kLeftMoveStart[3], kLeftMoveStart[4], kLeftMoveStart[5]);
  m.def("plan", &Plan, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("seed") = py::none(),
        py::arg("obstacles") = py::none());
  // The default is a Python float and so passes the type test in LoadObstacles like a caller's
  // value.
  m.def("load_obstacles", &LoadObstacles, py::arg("path"), py::arg("mesh_spacing") = py::float_(kDefaultMeshSpacing));
  m.def("write_pass", &WritePass, py::arg("path"), py::arg("left"), py::arg("right"));
  m.def("builtin_obstacles", &BuiltInObstacles);
}
