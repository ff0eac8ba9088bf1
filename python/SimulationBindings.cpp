// Bindings of simulated-time runs: the Simulation class.
#include "ModuleSupport.h"

#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "PassFile.h"
#include "Trajectory.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>

namespace {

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

void BindSimulation(py::module_& m) {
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
