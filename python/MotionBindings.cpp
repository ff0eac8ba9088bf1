// Bindings of safe motions: the validity test of a configuration and the motion planner.
#include "ModuleSupport.h"

#include "ArmValidity.h"
#include "GoalMotion.h"
#include "MotionPlanner.h"
#include "MotionTiming.h"
#include "NumberText.h"
#include "RobotGeometry.h"
#include "RobotShapes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

// Lets Python test an arm configuration and plan timed motions of one arm or both. Arguments are
// checked and turned into C++ values first, then the search runs with the GIL released, and its
// result is wrapped as a Motion once the GIL is held again. Goals reach the planner as ArmGoal
// values from GoalArgument, which GoalSpec also uses for the per-arm goals of a two-arm motion. A
// failed search ends in RaiseMotionFailure, which turns the planner's status into a Python
// exception. BindMotion must run before a Motion is handed to Python, because pybind11 casts only
// registered classes.
[[noreturn]] void RaiseMotionFailure(const MotionResult& result, bool leftArm);

namespace {

// Copies six checked values out of the Python object, so the result can be used after the GIL is
// released. The name goes into the helpers' checks to identify the argument.
JointVector Joints(const py::object& value, const char* name) {
  const Array a = value.cast<Array>();
  CheckShape(a, 6, name);
  CheckValues(a.data(), 6, name, true);
  JointVector q;
  std::copy(a.data(), a.data() + 6, q.begin());
  return q;
}

double Clearance(double mm) {
  // NaN compares false with everything and would slip through both range tests, so finiteness is
  // tested first. Both ends, 0 and 1000, are accepted.
  if (!std::isfinite(mm) || mm < 0 || mm > 1000) throw py::value_error("clearance must be from 0 to 1000 mm");
  return mm;
}

// Converts every argument while the GIL is held and releases it only for the geometry test. One
// clearance value serves for both the obstacles and the other arm.
bool Valid(const std::string& arm, const py::object& q, const py::object& other, const py::object& obstacles,
           double clearance) {
  const bool left = ParseArmName(arm);
  const JointVector angles = Joints(q, "q");
  // Stays empty when other is None; the test then receives a null pointer instead of six angles.
  std::optional<JointVector> held;
  if (!other.is_none()) held = Joints(other, "other");
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  ArmSurroundings around = RobotSurroundings();
  // Only a raw pointer is stored here. The unique_ptr above owns the points and has to outlive the
  // validity test.
  around.obstacles = scene.get();
  around.obstacleClearanceMm = around.armClearanceMm = Clearance(clearance);
  // Declared last, so it is destroyed first and the GIL is back before the other locals go.
  py::gil_scoped_release release;
  return ArmConfigurationValid(left, angles.data(), held ? held->data() : nullptr, around);
}

// A timed motion: the shortened path and its trajectory; of one arm (6 columns) or of both (12,
// the left arm's first).
class Motion {
 public:
  // Takes a motion without a reached goal: the goal text and the branch list stay empty, and
  // Branch gives None.
  explicit Motion(TimedMotion motion) : m_width(6) {
    m_path = Rows(motion.shortened);
    m_rawPath = Rows(motion.plan.path);
    m_single = std::move(motion.trajectory);
  }
  explicit Motion(GoalMotion motion) : m_width(6) {
    m_path = Rows(motion.shortened);
    m_rawPath = Rows(motion.plan.path);
    // Moves out the trajectory member alone; motion.reached is still intact for the two lines
    // below.
    m_single = std::move(motion.trajectory);
    m_goal = GoalConfigurationText(motion.reached);
    m_branches = {motion.reached.branch};
  }
  // otherYields is "left" or "right" for an arm that only makes way, or null when both arms have
  // goals. With "right", the goal text ends in "; right yields" and a left branch of 3 is reported
  // as (3, None).
  Motion(DualGoalMotion motion, const char* otherYields) : m_width(12) {
    m_path = Rows(motion.shortened);
    m_rawPath = Rows(motion.plan.path);
    m_dual = std::move(motion.trajectory);
    for (int a = 0; a < 2; ++a) {
      const std::string arm = a == 0 ? "left" : "right";
      // The null test has to come first, since a std::string must not be compared with a null
      // pointer.
      const bool yields = otherYields != nullptr && arm == otherYields;
      m_goal += (a == 0 ? "" : "; ") + arm + (yields ? " yields" : ": " + GoalConfigurationText(motion.reached[a]));
      // -1 marks an arm without a branch to report; Branch turns negative values into None.
      m_branches.push_back(yields ? -1 : motion.reached[a].branch);
    }
  }

  // Returns a new reference to the held array, so reading the property repeatedly does not copy
  // the path.
  py::array_t<double> Path() const { return m_path; }
  py::array_t<double> RawPath() const { return m_rawPath; }
  py::array_t<double> Times() const {
    const std::vector<double> times = m_width == 6 ? m_single.NodeTimes() : m_dual.NodeTimes();
    py::array_t<double> out(static_cast<py::ssize_t>(times.size()));
    std::copy(times.begin(), times.end(), out.mutable_data());
    return out;
  }
  double Duration() const { return m_width == 6 ? m_single.Duration() : m_dual.Duration(); }
  // Adds up the straight-line distances between neighbouring nodes, taken over all columns
  // together. A step of 0.3 rad in one joint and 0.4 rad in another counts as 0.5 rad, also when
  // the two joints belong to different arms. A path of one node, or none, has length 0.
  double Length() const {
    double length = 0.0;
    const double* p = m_path.data();
    for (py::ssize_t i = 1; i < m_path.shape(0); ++i) {
      double sum = 0.0;
      for (int j = 0; j < m_width; ++j) sum += (p[i * m_width + j] - p[(i - 1) * m_width + j]) * (p[i * m_width + j] - p[(i - 1) * m_width + j]);
      length += std::sqrt(sum);
    }
    return length;
  }
  // Collects the samples in a flat vector first and sizes the numpy array from what arrived, so
  // the row count comes from the walk along the trajectory and not from the estimate used for the
  // limit.
  py::array_t<double> Sample(double dt, bool speeds) const {
    if (!std::isfinite(dt) || dt < 1e-6 || dt > 10) throw py::value_error("dt must be from 1e-06 to 10 seconds");
    // The count is compared before anything is collected, so a tiny dt on a long motion is refused
    // without first filling memory.
    const double rows = TrajectorySampleCount(Duration(), dt);
    if (rows > kMostTrajectorySamples)
      throw py::value_error("dt " + FormatNumber(dt, 6) + " cuts the " + FormatNumber(Duration()) +
                            " s motion into " + FormatFixed(rows, 0) + " samples (at most " +
                            FormatFixed(kMostTrajectorySamples, 0) + ")");
    std::vector<double> values;
    const int width = m_width;
    // Appends one row per sample, angles or speeds, exactly width values each. The division by
    // m_width below relies on that to recover the number of rows.
    const auto keep = [&](double, const double* q, const double* qd) {
      values.insert(values.end(), (speeds ? qd : q), (speeds ? qd : q) + width);
      return true;
    };
    // The joint count is a template argument, so the run-time width has to be turned into one of
    // two instantiations.
    if (m_width == 6) ForEachPathSample<6>(m_single, dt, keep);
    else ForEachPathSample<12>(m_dual, dt, keep);
    py::array_t<double> out = Matrix(static_cast<py::ssize_t>(values.size() / m_width), m_width);
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
  }
  std::string Goal() const { return m_goal; }
  // The shape of the answer follows the constructor used: None for an empty list, a number or None
  // for one entry, a (left, right) tuple for two.
  py::object Branch() const {
    // The py::object wrapper gives both sides of the conditional a common type.
    if (m_branches.size() == 1) return m_branches[0] < 0 ? py::none() : py::object(py::int_(m_branches[0]));
    if (m_branches.empty()) return py::none();
    py::tuple t(2);
    for (int a = 0; a < 2; ++a) t[a] = m_branches[a] < 0 ? py::none() : py::object(py::int_(m_branches[a]));
    return t;
  }
  std::string Repr() const {
    return std::string("<kelvara.Motion") + (m_width == 12 ? " of both arms" : "") + ": duration " +
           FormatFixed(Duration(), 3) + " s, length " + FormatFixed(Length(), 4) + " rad, " +
           std::to_string(m_path.shape(0)) + " nodes>";
  }

 private:
  // Flattens a path of fixed-size rows into a matrix, for 6 and 12 joints alike. It creates a
  // numpy array and therefore needs the GIL.
  template <typename Path>
  static py::array_t<double> Rows(const Path& path) {
    // The first row sets the width and the stride of the copy, so all rows must be equally long.
    // An empty path has no row to measure and gives shape (0, 6).
    const py::ssize_t width = path.empty() ? 6 : static_cast<py::ssize_t>(path[0].size());
    py::array_t<double> out = Matrix(static_cast<py::ssize_t>(path.size()), width);
    for (std::size_t i = 0; i < path.size(); ++i)
      std::copy(path[i].begin(), path[i].end(), out.mutable_data() + i * width);
    return out;
  }
  // 6 or 12, set once by the constructor; it must agree with the columns of m_path, since Length
  // steps through the raw data with it.
  int m_width;
  py::array_t<double> m_path, m_rawPath;
  // A constructor fills just one of these two; the other stays default-constructed and is not
  // read.
  CTimedJointPath m_single;
  CTimedDualPath m_dual;
  std::string m_goal;
  // Empty, one entry, or two with the left arm first; a negative entry means no branch.
  std::vector<int> m_branches;
};

}  // namespace

// Refuses limits outside the accepted ranges before a planner sees them. It sits outside the
// unnamed namespace and so has external linkage. Fields of TimingLimits other than these two keep
// their defaults.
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

// Shared settings are checked first, then the call splits: arm "both" takes its goals from left
// and right, a named arm takes one from x, y, z or to. Options of the other form are refused, not
// ignored. Both ways end the same: plan without the GIL, report an interrupt, report a failure,
// wrap the motion.
py::object PlanMotionBinding(const std::string& arm, const py::object& x, const py::object& y, const py::object& z,
                             const py::object& start, const py::object& other, const py::object& obstacles,
                             double clearance, const std::optional<py::object>& seed, double speed, double accel,
                             const py::object& rpy, bool freeAxis, bool anyOrientation, const py::object& to,
                             bool line, bool otherMayMove, const py::object& left, const py::object& right,
                             std::int64_t samples) {
  const bool both = arm == "both";
  const std::size_t budget = SampleBudget(samples);
  const TimingLimits limits = CheckedTimingLimits(speed, accel);
  const std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
  ArmSurroundings around = RobotSurroundings();
  around.obstacleClearanceMm = around.armClearanceMm = Clearance(clearance);
  around.obstacles = scene.get();
  // An optional argument is empty when Python passes None. The clock's tick count, cut to 32 bits,
  // then serves as seed, so repeated calls usually search differently; pass a seed to fix it.
  const std::uint32_t s =
      seed ? Seed(*seed) : static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
  bool interrupted = false;
  // Runs while the GIL is released, so it has to take it back before calling into Python.
  // PyErr_CheckSignals runs pending signal handlers and returns nonzero with a Python exception
  // set when one raised; false is then returned to the planner.
  const auto poll = [&interrupted] {
    py::gil_scoped_acquire gil;
    interrupted = PyErr_CheckSignals() != 0;
    return !interrupted;
  };
  if (both) {
    if (!x.is_none() || !y.is_none() || !z.is_none() || !rpy.is_none() || freeAxis || anyOrientation ||
        !to.is_none() || line || otherMayMove || !other.is_none())
      throw py::value_error("a motion of both arms takes its goals as left=... and right=...");
    if (left.is_none() || right.is_none()) throw py::value_error("a motion of both arms needs left= and right=");
    // Index 0 is the left arm and index 1 the right, the order in which the Motion constructor
    // reads the reached goals.
    const ArmGoal goals[2] = {GoalSpec(left, "left"), GoalSpec(right, "right")};
    DualMotionRequest request;
    if (start.is_none()) {
      // Without a start, each arm's StartTarget fills its half: elements 0 to 5 for the left arm,
      // 6 to 11 for the right.
      const JointVector l = StartTarget(true), r = StartTarget(false);
      std::copy(l.begin(), l.end(), request.start.begin());
      std::copy(r.begin(), r.end(), request.start.begin() + 6);
    } else {
      const Array a = start.cast<Array>();
      CheckShape(a, 12, "start");
      CheckValues(a.data(), 12, "start", true);
      std::copy(a.data(), a.data() + 12, request.start.begin());
    }
    request.around = around;
    request.seed = s;
    request.maxSamples = budget;
    request.poll = poll;
    DualGoalMotion motion;
    {
      // The inner scope ends the release before the lines below, which raise Python exceptions and
      // build numpy arrays.
      py::gil_scoped_release release;
      motion = PlanDualGoalMotion(request, goals, limits);
    }
    // Comes before the test of the plan, so Ctrl-C surfaces as the exception its handler raised
    // and not as a motion failure. error_already_set picks up the exception left pending by poll.
    if (interrupted) throw py::error_already_set();
    if (!motion.plan.Planned()) RaiseMotionFailure(motion.plan.status, motion.plan.leftArm);
    return py::cast(Motion(std::move(motion), nullptr));
  }
  // The reverse of the check above: per-arm goals given with a single arm would otherwise go
  // unused.
  if (!left.is_none() || !right.is_none()) throw py::value_error("left= and right= are for arm='both'");
  MotionRequest request;
  request.leftArm = ParseArmName(arm);
  const ArmGoal goal = GoalArgument(x, y, z, rpy, freeAxis, anyOrientation, to, line);
  if (otherMayMove && line) throw py::value_error("other_may_move: a straight line moves one arm");
  request.start = start.is_none() ? StartTarget(request.leftArm) : Joints(start, "start");
  // request.other is a raw pointer into this array, so it must stay in scope until planning has
  // returned. Without other, the second arm is taken to be at its own StartTarget.
  const JointVector held = other.is_none() ? StartTarget(!request.leftArm) : Joints(other, "other");
  request.other = held.data();
  request.around = around;
  request.seed = s;
  request.maxSamples = budget;
  request.poll = poll;
  // Holds either a one-arm or a two-arm result; the dual flag tells which of single and both to
  // read.
  YieldingMotion motion;
  {
    py::gil_scoped_release release;
    if (otherMayMove)
      motion = PlanYieldingMotion(request, goal, limits);
    else
      motion.single = PlanGoalMotion(request, goal, limits);
  }
  if (interrupted) throw py::error_already_set();
  if (motion.dual) {
    if (!motion.both.plan.Planned()) RaiseMotionFailure(motion.both.plan.status, motion.both.plan.leftArm);
    // The arm named here is the one the caller did not ask to move, since it merely makes way.
    return py::cast(Motion(std::move(motion.both), request.leftArm ? "right" : "left"));
  }
  if (!motion.single.plan.Planned()) RaiseMotionFailure(motion.single.plan, request.leftArm);
  return py::cast(Motion(std::move(motion.single)));
}

}  // namespace

// These overloads wrap finished motions for code outside this file, which cannot name Motion
// because of its unnamed namespace. They need the GIL and the class registered by BindMotion.
py::object MotionObject(TimedMotion motion) { return py::cast(Motion(std::move(motion))); }
py::object MotionObject(GoalMotion motion) { return py::cast(Motion(std::move(motion))); }
py::object MotionObject(DualGoalMotion motion, const char* otherYields) {
  return py::cast(Motion(std::move(motion), otherYields));
}

// Builds a joint goal from to, or a hand goal from the point and orientation options. Combinations
// that contradict each other raise ValueError, so the goal returned has one clear meaning.
ArmGoal GoalArgument(const py::object& x, const py::object& y, const py::object& z, const py::object& rpy,
                     bool freeAxis, bool anyOrientation, const py::object& to, bool line) {
  ArmGoal goal;
  // True as soon as one coordinate is given, so even a lone x next to to= is refused.
  const bool point = !x.is_none() || !y.is_none() || !z.is_none();
  if (!to.is_none()) {
    if (point || !rpy.is_none() || freeAxis || anyOrientation || line)
      throw py::value_error("to= is a joint goal: it takes no hand point or hand options");
    goal.kind = ArmGoal::Kind::kJoints;
    goal.joints = Joints(to, "to");
    return goal;
  }
  if (x.is_none() || y.is_none() || z.is_none()) throw py::value_error("a hand goal needs x, y and z (or to=)");
  goal.position[0] = Finite(x.cast<double>(), "x", false);
  goal.position[1] = Finite(y.cast<double>(), "y", false);
  goal.position[2] = Finite(z.cast<double>(), "z", false);
  // Finite values can still be absurdly large; a magnitude of exactly 1e7 mm passes.
  for (double v : goal.position)
    if (std::fabs(v) > 1e7) throw py::value_error("the hand goal lies beyond 1e7 mm");
  if (line && (!rpy.is_none() || freeAxis || anyOrientation))
    throw py::value_error("line=True keeps the hand's orientation: it takes no rpy, free_axis or any_orientation");
  if (anyOrientation && (!rpy.is_none() || freeAxis))
    throw py::value_error("any_orientation=True frees the whole orientation: it takes no rpy or free_axis");
  if (!rpy.is_none()) {
    const Array a = rpy.cast<Array>();
    CheckShape(a, 3, "rpy");
    CheckValues(a.data(), 3, "rpy", true);
    // Degrees to radians, with acos(-1) as pi: 90 becomes about 1.5708.
    for (int k = 0; k < 3; ++k) goal.rpy[k] = a.data()[k] * std::acos(-1.0) / 180.0;
    // Tells an explicit rpy of (0, 0, 0) from no rpy at all.
    goal.rpyGiven = true;
  }
  goal.kind = line ? ArmGoal::Kind::kLine : ArmGoal::Kind::kHand;
  // The checks above exclude any_orientation together with free_axis, and either of them with a
  // line, so the order of this choice hides no option.
  goal.free = anyOrientation ? ArmGoal::Free::kOrientation : freeAxis ? ArmGoal::Free::kAxis : ArmGoal::Free::kNone;
  return goal;
}

// Accepts a plain point of three numbers or a dict with options. Both are passed through
// GoalArgument, so a per-arm goal obeys the same rules as a single arm's, except that a line is
// not offered.
ArmGoal GoalSpec(const py::object& spec, const char* name) {
  if (!py::isinstance<py::dict>(spec)) {
    const Array a = spec.cast<Array>();
    CheckShape(a, 3, name);
    return GoalArgument(py::float_(a.data()[0]), py::float_(a.data()[1]), py::float_(a.data()[2]), py::none(), false,
                        false, py::none(), false);
  }
  const py::dict d = spec.cast<py::dict>();
  // Unknown keys are refused, so a misspelt option such as "freeaxis" raises an error instead of
  // being dropped.
  for (const auto& item : d) {
    const std::string key = py::str(item.first);
    if (key != "xyz" && key != "rpy" && key != "free_axis" && key != "any_orientation" && key != "to")
      throw py::value_error(std::string(name) + ": unknown key '" + key +
                            "' (xyz, rpy, free_axis, any_orientation, to)");
  }
  // A missing key and one set to None give the same result, which GoalArgument reads as not given.
  const auto get = [&](const char* key) { return d.contains(key) ? py::object(d[key]) : py::none(); };
  py::object x = py::none(), y = py::none(), z = py::none();
  if (d.contains("xyz")) {
    const Array a = d["xyz"].cast<Array>();
    CheckShape(a, 3, name);
    x = py::float_(a.data()[0]);
    y = py::float_(a.data()[1]);
    z = py::float_(a.data()[2]);
  }
  const py::object freeAxis = get("free_axis"), anyOrientation = get("any_orientation");
  return GoalArgument(x, y, z, get("rpy"), !freeAxis.is_none() && freeAxis.cast<bool>(),
                      !anyOrientation.is_none() && anyOrientation.cast<bool>(), get("to"), false);
}

// Fills only the fields that belong to the failure, then throws NoSolutionError or NoPathError as
// result.NoSolution() decides. leftArm is the arm the failure is reported for.
[[noreturn]] void RaiseMotionFailure(const MotionResult& result, bool leftArm) {
  FailureFields f;
  f.reason = MotionFailureText(result, leftArm);
  // Indexed by the numeric value of MotionFailure, so the order must follow the enumeration; a new
  // enumerator needs its text at the same position.
  static const char* const kKinds[] = {"",           "no solution",     "goal missed",       "start outside limits",
                                       "goal outside limits", "start collides", "held arm touches", "goal collides",
                                       "no path",    "interrupted",     "line stops"};
  f.failure = kKinds[static_cast<int>(result.failure)];
  f.arm = leftArm ? "left" : "right";
  switch (result.failure) {
    case MotionFailure::kStartOutsideLimits:
    case MotionFailure::kGoalOutsideLimits: f.joint = result.joint; break;
    case MotionFailure::kNoSolution:
    case MotionFailure::kGoalMissed: f.missMm = result.missMm; break;
    case MotionFailure::kNoPath: f.samples = result.samples; break;
    default: break;
  }
  // The bodies of a collision found with the robot's shapes (a line's stop included).
  const ValidityProblem& p = result.problem;
  // A negative body means that no body was identified, and the collision fields stay unset.
  if (p.body >= 0) {
    switch (p.kind) {
      case ValidityProblem::Kind::kObstacle:
        // The arm that hit something can differ from the arm the caller passed, so the field is
        // set again from the problem itself.
        f.arm = p.leftArm ? "left" : "right";
        f.body = ArmBodyName(p.leftArm, p.body);
        f.hasPoint = true;
        std::copy(p.point, p.point + 3, f.point);
        break;
      case ValidityProblem::Kind::kBody:
        f.arm = p.leftArm ? "left" : "right";
        f.body = ArmBodyName(p.leftArm, p.body);
        f.obstacle = RobotFixedParts()[p.part].name;
        break;
      case ValidityProblem::Kind::kArms:
        // p.body belongs to the left arm and p.otherBody to the right. The reported arm's body
        // goes first: for the right arm with body 2 and otherBody 5, body names the right arm's 5
        // and obstacle the left arm's 2.
        f.body = ArmBodyName(leftArm, leftArm ? p.body : p.otherBody);
        f.obstacle = ArmBodyName(!leftArm, leftArm ? p.otherBody : p.body);
        break;
      default: break;
    }
  }
  // Built before f is moved into the exception, because it reads f.reason.
  const std::string message = (result.NoSolution() ? "no solution: " : "no path: ") + f.reason;
  if (result.NoSolution()) throw NoSolutionError(message, std::move(f));
  throw NoPathError(message, std::move(f));
}

// Registers the validity test, the Motion class and the planner call. Python callers must name
// everything after q in valid and after z in motion.
void BindMotion(py::module_& m) {
  m.def("valid", &Valid, py::arg("arm"), py::arg("q"), py::kw_only(), py::arg("other") = py::none(),
        py::arg("obstacles") = py::none(), py::arg("clearance") = 0.0);
  py::class_<Motion>(m, "Motion",
                     "A timed motion of one arm or both: the shortened joint path (radians) and its trajectory "
                     "within the speed and acceleration limits, no stop at its nodes.")
      .def_property_readonly("path", &Motion::Path, "The shortened path, radians, shape (N, 6), or (N, 12) for both arms (the left arm's first): start to goal.")
      .def_property_readonly("raw_path", &Motion::RawPath, "The planner's path before shortening, radians.")
      .def_property_readonly("times", &Motion::Times,
                             "When the trajectory passes each node, seconds, shape (N,): 0 ... duration.")
      .def_property_readonly("duration", &Motion::Duration, "The trajectory's seconds.")
      .def_property_readonly("length", &Motion::Length, "The path's joint-space length, radians.")
      .def("sample", &Motion::Sample, py::arg("dt"), py::arg("speeds") = false,
           "Joint angles (radians) every dt seconds from 0 to the end, shape (T, 6), or (T, 12) for both "
           "arms; with speeds=True their speeds (rad/s).")
      .def_property_readonly("goal", &Motion::Goal,
                             "The goal configuration reached: 'branch 3 (shoulder 0, elbow 1, wrist 1)', the "
                             "joint goal, or each arm's for a motion of both.")
      .def_property_readonly("branch", &Motion::Branch,
                             "The inverse kinematics branch reached (0..7; None for a joint goal), or the two "
                             "arms' (left, right) for a motion of both.")
      .def("__array__", [](const Motion& motion, py::args) { return motion.Path(); })
      .def("__len__", [](const Motion& motion) { return motion.Path().shape(0); })
      .def("__repr__", &Motion::Repr);
  // pybind11 pairs these names with the parameters of PlanMotionBinding by position. Many of them
  // share the type py::object, so a swapped pair would still compile and quietly exchange two
  // arguments.
  m.def("motion", &PlanMotionBinding, py::arg("arm"), py::arg("x") = py::none(), py::arg("y") = py::none(),
        py::arg("z") = py::none(), py::kw_only(), py::arg("start") = py::none(), py::arg("other") = py::none(),
        py::arg("obstacles") = py::none(), py::arg("clearance") = 0.0, py::arg("seed") = py::none(),
        py::arg("speed") = 0.4, py::arg("accel") = 1.0, py::arg("rpy") = py::none(), py::arg("free_axis") = false,
        py::arg("any_orientation") = false, py::arg("to") = py::none(), py::arg("line") = false,
        py::arg("other_may_move") = false, py::arg("left") = py::none(), py::arg("right") = py::none(),
        py::arg("samples") = static_cast<std::int64_t>(kDefaultMotionSamples));
}
