// The kelvara Python module: bindings over the libraries that the panel and
// kelvara-cli call. Nothing here computes what those libraries compute; it
// checks arguments, converts arrays and maps results to Python's terms.
#include "ArmCollisionModel.h"
#include "ConsoleOutput.h"
#include "ForwardKinematics.h"
#include "InverseKinematics.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "LeftMovePlan.h"
#include "ObstacleFile.h"
#include "ObstaclePoints.h"
#include "PassCheck.h"
#include "PassFile.h"
#include "Random.h"
#include "SingleConfRRT.h"
#include "Trajectory.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

struct KelvaraError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NoSolutionError : KelvaraError {
  using KelvaraError::KelvaraError;
};
struct NoPathError : KelvaraError {
  using KelvaraError::KelvaraError;
};

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

bool ParseArmName(const std::string& arm) {
  if (arm == "left") return true;
  if (arm == "right") return false;
  throw py::value_error("arm must be 'left' or 'right', not '" + arm + "'");
}

std::string ShapeText(const Array& a) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d ? ", " : "") + std::to_string(a.shape(d));
  return text + (a.ndim() == 1 ? ",)" : ")");
}

// The values must be finite numbers that single precision holds, as
// kelvara-cli's strict parsing demands of the same numbers.
void CheckValues(const double* v, py::ssize_t n, const char* name, bool singlePrecision) {
  for (py::ssize_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i]))
      throw py::value_error(std::string(name) + " holds a value that is not finite");
    if (singlePrecision && std::fabs(v[i]) > std::numeric_limits<float>::max())
      throw py::value_error(std::string(name) + " holds a value beyond single precision");
  }
}

double Finite(double v, const char* name, bool singlePrecision = true) {
  CheckValues(&v, 1, name, singlePrecision);
  return v;
}

// Rows of `width` values: a (width,) array is one row (single), (N, width) is N rows.
py::ssize_t Rows(const Array& a, py::ssize_t width, const char* name, bool& single) {
  single = a.ndim() == 1 && a.shape(0) == width;
  if (single) return 1;
  if (a.ndim() == 2 && a.shape(1) == width) return a.shape(0);
  throw py::value_error(std::string(name) + " must have shape (" + std::to_string(width) + ",) or (N, " +
                        std::to_string(width) + "), not " + ShapeText(a));
}

void CheckShape(const Array& a, py::ssize_t length, const char* name) {
  if (a.ndim() != 1 || a.shape(0) != length)
    throw py::value_error(std::string(name) + " must have shape (" + std::to_string(length) + ",), not " +
                          ShapeText(a));
}

// A goal coordinate as the goal edits read it: whole millimetres, the
// fraction cut off as atoi cuts "12.7" to 12, saturated at the int range.
int GoalMillimetres(double v, const char* name) {
  Finite(v, name, false);
  const double t = std::trunc(v);
  if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(t);
}

std::uint32_t Seed(py::int_ seed) {
  const unsigned long long v = [&] {
    try {
      return seed.cast<unsigned long long>();
    } catch (const py::cast_error&) {
      throw py::value_error("seed must be a whole number from 0 to 4294967295");
    }
  }();
  if (v > 0xFFFFFFFFull) throw py::value_error("seed must be a whole number from 0 to 4294967295");
  return static_cast<std::uint32_t>(v);
}

// A path as str, bytes or os.PathLike.
std::string PathText(const py::object& path) {
  py::object text = py::module_::import("os").attr("fsdecode")(path);
  return text.cast<std::string>();
}

// A file that could not be opened: FileNotFoundError when it is missing,
// else OSError with the reason (not a regular file, say).
[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  if (why == std::strerror(ENOENT)) {
    errno = ENOENT;
    PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, path.c_str());
    throw py::error_already_set();
  }
  throw std::system_error(std::make_error_code(std::errc::invalid_argument), "cannot open " + path + ": " + why);
}

py::array_t<double> Matrix(py::ssize_t rows, py::ssize_t cols) {
  return py::array_t<double>({rows, cols});
}

// ---- kinematics, random source, planning ----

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
      for (int j = 0; j < 6; ++j) qf[j] = static_cast<float>(in[r * 6 + j]);
      HandPoseInRobotFrame(left, qf, pose);
      for (int j = 0; j < 6; ++j) o[r * 6 + j] = pose[j];
    }
  }
  if (single) out = out.reshape({6});
  return out;
}

// The arm's goal conversion (mm, degrees, robot frame); false when it fails.
bool Convert(bool left, const double goal[6], double q[6]) {
  float g[6], qf[6];
  for (int j = 0; j < 6; ++j) g[j] = static_cast<float>(goal[j]);
  const bool ok = left ? LeftGoalToJoints(qf, g) : RightGoalToJoints(qf, g);
  for (int j = 0; j < 6; ++j) q[j] = ok ? qf[j] : std::nan("");
  return ok;
}

py::array_t<double> Ik(const std::string& arm, double x, double y, double z, double roll, double pitch,
                       double yaw) {
  const bool left = ParseArmName(arm);
  const double goal[6] = {Finite(x, "x"),     Finite(y, "y"),       Finite(z, "z"),
                          Finite(roll, "roll"), Finite(pitch, "pitch"), Finite(yaw, "yaw")};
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
  py::array_t<double> out = Matrix(n, 6);
  const double* in = goals.data();
  double* o = out.mutable_data();
  {
    py::gil_scoped_release release;
    for (py::ssize_t r = 0; r < n; ++r) {
      double goal[6] = {0, 0, 0, 0, 0, 0};
      for (py::ssize_t c = 0; c < width; ++c) goal[c] = in[r * width + c];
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
  return CArmCollisionModel::CollidingSegment(q.data(), point.data(), left);
}

py::array RandomNumbers(py::int_ seed, py::ssize_t count, bool unit) {
  const std::uint32_t s = Seed(seed);
  if (count < 0) throw py::value_error("count must not be negative");
  InitRandom(s);
  if (unit) {
    py::array_t<double> out(count);
    for (py::ssize_t i = 0; i < count; ++i) out.mutable_data()[i] = NextRandomUnit();
    return out;
  }
  py::array_t<std::uint32_t> out(count);
  for (py::ssize_t i = 0; i < count; ++i) out.mutable_data()[i] = NextRandom32();
  return out;
}

py::array_t<double> PathArray(const std::vector<std::array<double, 6>>& path) {
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(path.size()), 6);
  for (std::size_t i = 0; i < path.size(); ++i)
    std::copy(path[i].begin(), path[i].end(), out.mutable_data() + i * 6);
  return out;
}

// An obstacle argument: an (N, 3) array of points (mm, robot frame) or the
// path of an obstacle file; the set is indexed as plan --obstacles indexes it.
std::unique_ptr<CObstaclePoints> ObstacleArgument(const py::object& obstacles) {
  auto points = std::make_unique<CObstaclePoints>();
  if (py::isinstance<py::str>(obstacles) || py::isinstance<py::bytes>(obstacles) ||
      py::hasattr(obstacles, "__fspath__")) {
    const std::string path = PathText(obstacles);
    std::string error;
    bool loaded;
    {
      py::gil_scoped_release release;
      loaded = LoadObstacleFile(path, *points, error);
    }
    if (!loaded) throw py::value_error(error);
    return points;
  }
  const Array a = obstacles.cast<Array>();
  if (a.ndim() != 2 || a.shape(1) != 3)
    throw py::value_error("obstacles must have shape (N, 3) or be the path of an obstacle file, not " +
                          ShapeText(a));
  CheckValues(a.data(), a.shape(0) * 3, "obstacles", false);
  for (py::ssize_t i = 0; i < a.shape(0); ++i) points->Append(a.data()[i * 3], a.data()[i * 3 + 1], a.data()[i * 3 + 2]);
  points->BuildIndex();
  return points;
}

py::array_t<double> PointArray(const CObstaclePoints* points) {
  py::array_t<double> out = Matrix(static_cast<py::ssize_t>(points->Size()), 3);
  for (std::size_t i = 0; i < points->Size(); ++i) {
    out.mutable_data()[i * 3] = points->m_x[i];
    out.mutable_data()[i * 3 + 1] = points->m_y[i];
    out.mutable_data()[i * 3 + 2] = points->m_z[i];
  }
  return out;
}

py::array_t<double> LoadObstacles(const py::object& path) { return PointArray(ObstacleArgument(path).get()); }

py::array_t<double> BuiltInObstacles() {
  CObstaclePoints points;
  AppendBuiltInObstacles(points);
  return PointArray(&points);
}

py::array_t<double> Plan(double x, double y, double z, std::optional<py::int_> seed,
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

// ---- simulation ----

// The simulator's state is process-wide: one open Simulation at a time.
class Simulation {
public:
  static std::unique_ptr<Simulation> Create(const py::object& runDirPath, double step, bool manual,
                                            long long recordEvery) {
    std::string runDir = PathText(runDirPath);
    if (s_open != nullptr)
      throw std::runtime_error(
          "another kelvara.Simulation is open: the simulator's state is process-wide, so only one "
          "may exist at a time (leave its with-block or call its close() first)");
    if (!StepIsUsable(step))
      throw py::value_error("step must be a number of seconds from 1e-06 to 1");
    if (recordEvery < 0) throw py::value_error("record_every must not be negative");
    auto sim = std::unique_ptr<Simulation>(new Simulation(std::move(runDir), manual, recordEvery, step));
    return sim;
  }

  ~Simulation() { Close(); }

  void Start() {
    Open();
    if (m_core->RunActive()) throw std::runtime_error("the simulation is already started");
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(m_runDir, ec)) {
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, m_runDir.c_str());
      throw py::error_already_set();
    }
    CKelvaraSim::m_StepSize = m_step;
    CKelvaraSim::m_GUI = false;
    if (m_recorder) m_recorder->Clear();
    // The run directory's files are read by Start from the working directory.
    const fs::path here = fs::current_path();
    fs::current_path(m_runDir);
    const bool started = m_core->Start(m_manual);
    fs::current_path(here);
    std::fflush(stdout);
    if (!started) {
      errno = ENOENT;
      const std::string file = (fs::path(m_runDir) / "depth1.txt").string();
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, file.c_str());
      throw py::error_already_set();
    }
    if (!Interruptible([&] { return m_core->WaitReady(60); })) {
      m_core->Stop();
      throw std::runtime_error("the robot did not reach its initial posture within 60 simulated seconds");
    }
  }

  py::array_t<double> MoveLeft(double x, double y, double z, std::optional<py::int_> seed) {
    Running();
    const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
    const std::optional<std::uint32_t> s = seed ? std::optional(Seed(*seed)) : std::nullopt;
    std::vector<std::array<double, 6>> path;
    const auto result = Interruptible([&] {
      return m_core->MoveLeft(goal[0], goal[1], goal[2], m_poseL, s ? &*s : nullptr, &path);
    });
    CheckMove(result);
    return PathArray(path);
  }

  py::array_t<double> MoveRight(double x, double y, double z) {
    Running();
    const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
    const auto result = Interruptible([&] { return m_core->MoveRight(goal[0], goal[1], goal[2], m_poseR); });
    CheckMove(result);
    py::array_t<double> q(6);
    for (int j = 0; j < 6; ++j) q.mutable_data()[j] = m_poseR.at(0)[j];
    return q;
  }

  py::array_t<double> Play(const py::object& pathObject, bool slow) {
    const std::string path = PathText(pathObject);
    Running();
    std::string why;
    const auto result = Interruptible([&] { return m_core->PlayPass(path, slow, m_poseL, m_poseR, &why); });
    switch (result) {
      case CKelvaraCore::PlayResult::Played: break;
      case CKelvaraCore::PlayResult::CannotOpen:
        CannotOpen(path, why);
      case CKelvaraCore::PlayResult::TooLong:
        throw py::value_error("the pass file " + path + " has more than " +
                              std::to_string(kPassFileMaxLines) + " lines");
      case CKelvaraCore::PlayResult::Interrupted: throw std::runtime_error("the run ended");
    }
    py::array_t<double> poses = Matrix(static_cast<py::ssize_t>(m_poseL.size()), 12);
    for (std::size_t i = 0; i < m_poseL.size(); ++i)
      for (int j = 0; j < 6; ++j) {
        poses.mutable_data()[i * 12 + j] = m_poseL[i][j];
        poses.mutable_data()[i * 12 + 6 + j] = m_poseR[i][j];
      }
    return poses;
  }

  void Advance(double seconds) {
    Running();
    if (!std::isfinite(seconds) || seconds < 0)
      throw py::value_error("seconds must be a finite number, not negative");
    if (!Interruptible([&] { return m_core->Advance(seconds); }))
      throw std::runtime_error("the run ended");
  }

  void Stop() {
    if (m_core) m_core->Stop();
  }

  void Close() {
    if (!m_core) return;
    m_core->Shutdown();
    if (m_recorder) m_recorder->Detach();
    m_core.reset();
    m_sim.reset();
    if (s_open == this) s_open = nullptr;
  }

  py::array_t<double> Joints() const { return ArmRows(CKelvaraSim::m_JointAngleL, CKelvaraSim::m_JointAngleR); }
  py::array_t<double> Targets() const {
    return ArmRows(CKelvaraSim::m_TargetAngleL, CKelvaraSim::m_TargetAngleR);
  }
  py::array_t<double> Hands() const {
    double row[kTrajectoryColumns];
    CaptureTrajectoryRow(row);
    py::array_t<double> out = Matrix(2, 3);
    std::copy(row + 25, row + 31, out.mutable_data());
    return out;
  }
  double Time() const { return CKelvaraSim::m_SimTime; }
  std::uint64_t Steps() const { return CKelvaraSim::m_StepCount; }
  bool Running_() const { return m_core && m_core->RunActive(); }

  py::array_t<double> Trajectory() const {
    const std::vector<double> none;
    const std::vector<double>& rows = m_recorder ? m_recorder->Rows() : none;
    py::array_t<double> out = Matrix(static_cast<py::ssize_t>(rows.size() / kTrajectoryColumns),
                                     kTrajectoryColumns);
    std::copy(rows.begin(), rows.end(), out.mutable_data());
    return out;
  }

  void SaveTrajectory(const py::object& pathObject) const {
    const std::string path = PathText(pathObject);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
      throw py::error_already_set();
    }
    std::fprintf(f, "%s\n", TrajectoryHeader().c_str());
    if (m_recorder) {
      const std::vector<double>& rows = m_recorder->Rows();
      for (std::size_t r = 0; r + kTrajectoryColumns <= rows.size(); r += kTrajectoryColumns)
        WriteTrajectoryRow(f, rows.data() + r);
    }
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) throw std::system_error(std::make_error_code(std::errc::io_error),
                                                               "cannot write " + path);
  }

private:
  Simulation(std::string runDir, bool manual, long long recordEvery, double step)
      : m_runDir(std::move(runDir)), m_step(step), m_manual(manual) {
    m_sim = std::make_unique<CKelvaraSim>();
    CKelvaraSim::m_Stop = true;
    CKelvaraSim::m_GUI = false;
    CKelvaraSim::m_StepSize = step;
    m_core = std::make_unique<CKelvaraCore>(*m_sim, CKelvaraCore::Clock::Simulated);
    if (recordEvery > 0) {
      m_recorder = std::make_unique<CTrajectoryRecorder>(static_cast<std::uint64_t>(recordEvery), nullptr, true);
      m_recorder->Attach();
    }
    s_open = this;
  }

  void Open() const {
    if (!m_core) throw std::runtime_error("this kelvara.Simulation is closed");
  }
  void Running() const {
    Open();
    if (!m_core->RunActive()) throw std::runtime_error("the simulation is not started (call start() first)");
  }

  // Runs f with the GIL released; Ctrl-C (or any signal handler that raises)
  // interrupts the wait within a few hundred steps and is raised here.
  template <typename F>
  std::invoke_result_t<F> Interruptible(F&& f) {
    bool interrupted = false;
    CKelvaraCore::PollScope scope(*m_core, [&interrupted] {
      py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        return false;
      }
      return true;
    });
    auto result = [&] {
      py::gil_scoped_release release;
      return f();
    }();
    std::fflush(stdout);
    if (interrupted) throw py::error_already_set();
    return result;
  }

  void CheckMove(CKelvaraCore::MoveResult result) const {
    switch (result) {
      case CKelvaraCore::MoveResult::Done: return;
      case CKelvaraCore::MoveResult::NoSolution:
        throw NoSolutionError("no solution: the goal conversion fails for this goal");
      case CKelvaraCore::MoveResult::NoPath: throw NoPathError("no path: the planner gave up");
      case CKelvaraCore::MoveResult::Interrupted: throw std::runtime_error("the run ended");
      case CKelvaraCore::MoveResult::Busy: throw std::runtime_error("another move is running");
    }
  }

  static py::array_t<double> ArmRows(const Shared<double> left[8], const Shared<double> right[8]) {
    py::array_t<double> out = Matrix(2, 6);
    for (int j = 0; j < 6; ++j) {
      out.mutable_data()[j] = left[j];
      out.mutable_data()[6 + j] = right[j];
    }
    return out;
  }

  static inline Simulation* s_open = nullptr;
  std::string m_runDir;
  double m_step = 0.01;
  bool m_manual = false;
  std::unique_ptr<CKelvaraSim> m_sim;
  std::unique_ptr<CKelvaraCore> m_core;
  std::unique_ptr<CTrajectoryRecorder> m_recorder;
  PoseList m_poseL, m_poseR;
};

}  // namespace

PYBIND11_MODULE(_kelvara, m) {
  m.doc() = "Kelvara's libraries: kinematics, planning and simulated-time runs of the dual-arm robot";
  // The console lines of the program stay quiet unless set_verbose(True).
  SetConsoleQuiet(true);

  static py::exception<KelvaraError> error(m, "Error", PyExc_RuntimeError);
  static py::exception<NoSolutionError> noSolution(m, "NoSolution", error.ptr());
  static py::exception<NoPathError> noPath(m, "NoPath", error.ptr());
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const NoSolutionError& e) {
      noSolution(e.what());
    } catch (const NoPathError& e) {
      noPath(e.what());
    } catch (const KelvaraError& e) {
      error(e.what());
    } catch (const std::system_error& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def("set_verbose", [](bool verbose) { SetConsoleQuiet(!verbose); }, py::arg("verbose"));
  m.def("fk", &Fk, py::arg("arm"), py::arg("q"));
  m.def("ik", &Ik, py::arg("arm"), py::arg("x"), py::arg("y"), py::arg("z"), py::arg("roll") = 0.0,
        py::arg("pitch") = 0.0, py::arg("yaw") = 0.0);
  m.def("ik_batch", &IkBatch, py::arg("arm"), py::arg("goals"));
  m.def("collide", &Collide, py::arg("arm"), py::arg("q"), py::arg("point"));
  m.def("random", &RandomNumbers, py::arg("seed"), py::arg("count") = 10, py::arg("unit") = false);
  m.def("check", &Check, py::arg("pass_path"), py::arg("obstacles") = py::none(),
        py::arg("resolution") = 1.0, py::arg("clearance") = 0.0);
  m.attr("LEFT_MOVE_START") = py::make_tuple(kLeftMoveStart[0], kLeftMoveStart[1], kLeftMoveStart[2],
                                             kLeftMoveStart[3], kLeftMoveStart[4], kLeftMoveStart[5]);
  m.def("plan", &Plan, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("seed") = py::none(),
        py::arg("obstacles") = py::none());
  m.def("load_obstacles", &LoadObstacles, py::arg("path"));
  m.def("builtin_obstacles", &BuiltInObstacles);

  py::list columns;
  for (const char* name : kTrajectoryColumnNames) columns.append(name);
  m.attr("TRAJECTORY_COLUMNS") = py::tuple(columns);
  m.attr("PASS_FILE_MAX_LINES") = kPassFileMaxLines;

  py::class_<Simulation>(m, "Simulation")
      .def(py::init(&Simulation::Create), py::arg("run_dir") = ".", py::arg("step") = 0.01,
           py::arg("manual") = false, py::arg("record_every") = 0)
      .def("start", &Simulation::Start)
      .def("move_left", &Simulation::MoveLeft, py::arg("x"), py::arg("y"), py::arg("z"),
           py::arg("seed") = py::none())
      .def("move_right", &Simulation::MoveRight, py::arg("x"), py::arg("y"), py::arg("z"))
      .def("play", &Simulation::Play, py::arg("path"), py::arg("slow") = false)
      .def("advance", &Simulation::Advance, py::arg("seconds"))
      .def("stop", &Simulation::Stop)
      .def("close", &Simulation::Close)
      .def("save_trajectory", &Simulation::SaveTrajectory, py::arg("path"))
      .def_property_readonly("joints", &Simulation::Joints)
      .def_property_readonly("targets", &Simulation::Targets)
      .def_property_readonly("hands", &Simulation::Hands)
      .def_property_readonly("time", &Simulation::Time)
      .def_property_readonly("steps", &Simulation::Steps)
      .def_property_readonly("running", &Simulation::Running_)
      .def_property_readonly("trajectory", &Simulation::Trajectory)
      .def("__enter__", [](Simulation& s) -> Simulation& { return s; }, py::return_value_policy::reference)
      .def("__exit__", [](Simulation& s, py::args) {
        s.Close();
        return false;
      });
}
