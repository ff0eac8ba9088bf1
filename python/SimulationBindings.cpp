// Bindings of simulated-time runs: the Simulation class.
#include "ModuleSupport.h"

#include "Contacts.h"
#include "GoalMotion.h"
#include "HeadCamera.h"
#include "KelvaraCore.h"
#include "KelvaraSim.h"
#include "LeftMovePlan.h"
#include "MotionTiming.h"
#include "NumberText.h"
#include "PassFile.h"
#include "TextFile.h"
#include "Trajectory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

// The simulator's state is process-wide, and so is the one lock that every
// call touching it holds. A call waits for the lock with the GIL released, so
// that other threads and signal handlers run meanwhile.
std::timed_mutex g_runLock;
// A default-constructed id stands for no thread, so HeldByThisThread() is false for every caller
// while the lock is free.
std::atomic<std::thread::id> g_runOwner{};
// A stop() or close() that came while a call held the lock, from another
// thread or from a signal handler on the holding thread: the call ends at its
// next poll and carries it out before it lets the lock go.
enum StopRequest : int { kNoRequest = 0, kStopRequest = 1, kCloseRequest = 2 };
// Written by Request without the lock. It is taken back under the lock, by Interruptible when a
// wait ends or by End when it carries the request out itself.
std::atomic<int> g_stopRequest{kNoRequest};

// Raises the pending request to r and never lowers it, so a stop cannot undo a close: with
// kCloseRequest (2) pending, kStopRequest (1) fails the test 2 < 1 and changes nothing. A failed
// exchange reloads current, and the loop compares again.
void Request(StopRequest r) {
  int current = g_stopRequest.load();
  while (current < r && !g_stopRequest.compare_exchange_weak(current, r)) {
  }
}

// Needs no lock: a thread's own id is stored and taken out again only by that thread, in RunHold,
// so the answer cannot change behind its back.
bool HeldByThisThread() { return g_runOwner.load() == std::this_thread::get_id(); }

// Holds the run lock for the life of one call.
class RunHold {
public:
  RunHold() {
    // A std::timed_mutex is not recursive, and trying to lock it twice on one thread is undefined
    // behaviour. A nested call from a signal handler must therefore be refused before the mutex is
    // touched.
    if (HeldByThisThread())
      throw std::runtime_error(
          "kelvara.Simulation is busy with another call on this thread (a signal handler may "
          "only call stop() or close() during a call)");
    // A free lock is taken at once, with the GIL kept; only a busy one leads into the waiting
    // loop.
    if (!g_runLock.try_lock()) {
      for (;;) {
        bool got;
        {
          // The release covers the timed wait alone, because PyErr_CheckSignals and the throw
          // below need the GIL back. The slices of 20 ms bound how long a Ctrl-C goes unnoticed
          // while another thread's call runs.
          py::gil_scoped_release release;
          got = g_runLock.try_lock_for(std::chrono::milliseconds(20));
        }
        if (got) break;
        // Nothing has to be undone here: the lock was not obtained, and the destructor does not
        // run for an object whose constructor threw.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      }
    }
    g_runOwner = std::this_thread::get_id();
  }
  ~RunHold() {
    // The owner is cleared before the unlock. The other way round, the next holder could store its
    // id first and have it wiped here, and its own nested calls would no longer be recognised.
    g_runOwner = std::thread::id();
    g_runLock.unlock();
  }
  RunHold(const RunHold&) = delete;
  RunHold& operator=(const RunHold&) = delete;
};

class Simulation {
public:
  // Checks the arguments and reads the obstacles before taking the lock, so a bad argument raises
  // without waiting for a running call. The test of s_open and the construction that sets it share
  // one hold, so two threads cannot both find the slot empty.
  static std::unique_ptr<Simulation> Create(const py::object& runDirPath, double step, bool manual,
                                            long long recordEvery, const py::object& obstacles) {
    std::string runDir = PathText(runDirPath);
    if (!StepIsUsable(step))
      throw py::value_error("step must be a number of seconds from 1e-06 to 1");
    if (recordEvery < 0) throw py::value_error("record_every must not be negative");
    std::unique_ptr<CObstaclePoints> scene = obstacles.is_none() ? nullptr : ObstacleArgument(obstacles);
    RunHold hold;
    if (s_open != nullptr)
      throw std::runtime_error(
          "another kelvara.Simulation is open: the simulator's state is process-wide, so only one "
          "may exist at a time (leave its with-block or call its close() first)");
    // The constructor is private, so std::make_unique cannot reach it.
    auto sim = std::unique_ptr<Simulation>(new Simulation(std::move(runDir), manual, recordEvery, step, scene.get()));
    // The object's own copy of the points, which Move plans around when the call brings no
    // plan_obstacles. It stays null for the built-in world.
    sim->m_points = scene ? std::make_unique<CObstaclePoints>(*scene) : nullptr;
    // Only obstacles given as a path add a file that must not be overwritten; an array has none.
    if (scene && IsPathArgument(obstacles)) sim->ReadsFile(PathText(obstacles));
    return sim;
  }

  // Close() returns at once if the object is closed already. Otherwise it takes the run lock,
  // which can throw, and an exception that left a destructor would end the process.
  ~Simulation() {
    try {
      Close();
    } catch (...) {
      // A destructor cannot raise; close() reports what it must.
    }
  }

  // Has the core start from inside the run directory, then steps simulated time until the robot is
  // ready and, with settle, until the arms hold their targets. It may be called again after a
  // stop, but not while a run is active.
  void Start(bool settle) {
    if (settle && m_manual)
      throw py::value_error("start(settle=True) needs automatic mode: in manual mode (manual=True) the arms "
                            "follow the jog velocities and never go to the Start targets");
    RunHold hold;
    Open();
    if (m_core->RunActive()) throw std::runtime_error("the simulation is already started");
    namespace fs = std::filesystem;
    std::error_code ec;
    // This overload returns false where the other would throw, so a missing directory and a path
    // that names a plain file both end in FileNotFoundError. PyErr_SetFromErrnoWithFilename takes
    // its code from errno, which is why errno is set by hand.
    if (!fs::is_directory(m_runDir, ec)) {
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, m_runDir.c_str());
      throw py::error_already_set();
    }
    // These settings are static members of the simulator, not of this object, so each start writes
    // them afresh.
    CKelvaraSim::m_StepSize = m_step;
    CKelvaraSim::m_GUI = false;
    // The rows of a finished run stay readable after stop() and are dropped only here, when the
    // next run begins.
    if (m_recorder) m_recorder->Clear();
    // The run directory's files are read by Start from the working directory.
    const fs::path here = fs::current_path();
    // The working directory belongs to the whole process, so it is changed for this one call only.
    fs::current_path(m_runDir);
    const bool started = m_core->Start(m_manual);
    // Going back comes before the failure branch, which builds its path from m_runDir: a relative
    // runs/a resolved from inside runs/a would mean runs/a/runs/a.
    fs::current_path(here);
    // The C library buffers stdout apart from Python's sys.stdout; flushing here keeps the start's
    // printed text ahead of what Python prints and flushes later.
    std::fflush(stdout);
    if (!started) {
      const std::string file = (fs::path(m_runDir) / "depth1.txt").string();
      // A file that opens but is not a depth image: its line and what is wrong.
      std::string why;
      // Opening the file tells the two failures apart: if it opens, its content was refused and a
      // ValueError carries the core's text; if it does not, the caller gets FileNotFoundError.
      if (std::FILE* f = OpenRegularFile(file, "r", &why)) {
        std::fclose(f);
        throw py::value_error((fs::path(m_runDir) / m_core->StartError()).string());
      }
      errno = ENOENT;
      PyErr_SetFromErrnoWithFilename(PyExc_FileNotFoundError, file.c_str());
      throw py::error_already_set();
    }
    // A start that is interrupted (Ctrl-C, a stop from elsewhere) or fails stops the run:
    // start() either returns with the robot ready (and settled when asked) or leaves no run.
    try {
      // The limit is in simulated seconds, so it amounts to a number of steps, 6000 at the default
      // step of 0.01, whatever time the machine takes for them.
      if (!Interruptible([&] { return m_core->WaitReady(60); }))
        throw std::runtime_error("the robot did not reach its initial posture within 60 simulated seconds");
      if (settle && !Interruptible([&] { return m_core->WaitSettled(); }))
        throw std::runtime_error("the arms did not settle at their Start targets");
    } catch (...) {
      // A close() carried out at the end of Interruptible has already reset m_core, hence the
      // test.
      if (m_core) m_core->Stop();
      throw;
    }
  }

  // Goal and seed are converted before the lock is taken, so bad values raise at once. CheckMove
  // throws for every result but Done, so the path is returned only for a finished move.
  py::array_t<double> MoveLeft(double x, double y, double z, std::optional<py::object> seed) {
    const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
    // None from Python arrives as an empty optional and is handed to the core as a null seed
    // pointer.
    const std::optional<std::uint32_t> s = seed ? std::optional(Seed(*seed)) : std::nullopt;
    RunHold hold;
    Moving("move_left");
    std::vector<std::array<double, 6>> path;
    const auto result = Interruptible([&] {
      return m_core->MoveLeft(goal[0], goal[1], goal[2], m_poseL, s ? &*s : nullptr, &path);
    });
    CheckMove(result, goal);
    return PathArray(path);
  }

  py::array_t<double> MoveRight(double x, double y, double z) {
    const int goal[3] = {GoalMillimetres(x, "x"), GoalMillimetres(y, "y"), GoalMillimetres(z, "z")};
    RunHold hold;
    Moving("move_right");
    const auto result = Interruptible([&] { return m_core->MoveRight(goal[0], goal[1], goal[2], m_poseR); });
    CheckMove(result);
    py::array_t<double> q(6);
    // The target is read back from m_poseR, which later moves and plays write again, so the caller
    // gets a copy. at(0) throws if the list is empty.
    for (int j = 0; j < 6; ++j) q.mutable_data()[j] = m_poseR.at(0)[j];
    return q;
  }

  // A safe motion of either arm around the Simulation's obstacles (the built-in points without
  // any), from its readings, followed without stopping at its nodes.
  py::object Move(const std::string& arm, const py::object& x, const py::object& y, const py::object& z,
                  const std::optional<py::object>& seed, double speed, double accel, double clearance,
                  const py::object& rpy, bool freeAxis, bool anyOrientation, const py::object& to, bool line,
                  bool otherMayMove, const py::object& left, const py::object& right,
                  const py::object& planObstacles, std::int64_t samples) {
    // One order serves both forms: a single arm has its goal in goal[0], while both arms use
    // goal[0] for the left and goal[1] for the right. Arguments that belong to the other form are
    // refused, not ignored, and everything is checked before the lock is taken.
    CKelvaraCore::MoveOrder order;
    const bool both = arm == "both";
    if (both) {
      if (!x.is_none() || !y.is_none() || !z.is_none() || !rpy.is_none() || freeAxis || anyOrientation ||
          !to.is_none() || line || otherMayMove)
        throw py::value_error("a motion of both arms takes its goals as left=... and right=...");
      if (left.is_none() || right.is_none()) throw py::value_error("a motion of both arms needs left= and right=");
      order.arms = CKelvaraCore::MoveOrder::Arms::kBoth;
      order.goal[0] = GoalSpec(left, "left");
      order.goal[1] = GoalSpec(right, "right");
    } else {
      if (!left.is_none() || !right.is_none()) throw py::value_error("left= and right= are for arm='both'");
      order.arms = ParseArmName(arm) ? CKelvaraCore::MoveOrder::Arms::kLeft : CKelvaraCore::MoveOrder::Arms::kRight;
      order.goal[0] = GoalArgument(x, y, z, rpy, freeAxis, anyOrientation, to, line);
      if (otherMayMove && line) throw py::value_error("other_may_move: a straight line moves one arm");
      order.otherMayMove = otherMayMove;
    }
    order.limits = CheckedTimingLimits(speed, accel);
    // NaN compares false with both bounds and would pass the range test, so isfinite is asked
    // first.
    if (!std::isfinite(clearance) || clearance < 0 || clearance > 1000)
      throw py::value_error("clearance must be from 0 to 1000 mm");
    order.clearanceMm = clearance;
    order.maxSamples = SampleBudget(samples);
    // Without a seed the clock's whole seconds serve, so two such calls within the same second
    // search with the same seed.
    order.seed = seed ? Seed(*seed) : static_cast<std::uint32_t>(std::time(nullptr));
    // The points to plan around in place of the world's: what the camera saw, say.
    std::unique_ptr<CObstaclePoints> planPoints;
    if (!planObstacles.is_none()) planPoints = ObstacleArgument(planObstacles);
    // The order holds a bare pointer, so planPoints must stay alive in this function until MoveTo
    // has returned. If both sources are null the order carries no points, which stands for the
    // built-in ones.
    order.obstacles = planPoints ? planPoints.get() : m_points.get();
    RunHold hold;
    Moving("move");
    CKelvaraCore::MoveOutcome outcome;
    const auto result = Interruptible([&] { return m_core->MoveTo(order, outcome); });
    // True for the left arm and for both arms; it is used for naming the arm that failed and,
    // further down, the arm that yielded.
    const bool moving = order.arms != CKelvaraCore::MoveOrder::Arms::kRight;
    switch (result) {
      case CKelvaraCore::MoveResult::Done: break;
      case CKelvaraCore::MoveResult::NoSolution:
      case CKelvaraCore::MoveResult::NoPath: RaiseMotionFailure(outcome.Status(), outcome.FailedArmLeft(moving));
      case CKelvaraCore::MoveResult::Interrupted: throw std::runtime_error("the run ended");
      case CKelvaraCore::MoveResult::Busy: throw std::runtime_error("another move is running");
    }
    // A single-arm order can also end in a dual motion, when the other arm was allowed to yield.
    // The label then names that other arm, so a move of the left arm gives "right"; arm='both'
    // gets none.
    if (outcome.dual) return MotionObject(std::move(outcome.both), both ? nullptr : moving ? "right" : "left");
    return MotionObject(std::move(outcome.single));
  }

  py::array_t<double> Play(const py::object& pathObject, bool slow) {
    const std::string path = PathText(pathObject);
    RunHold hold;
    Moving("play");
    std::string why;
    // Noted before the file is opened, so save_trajectory() is kept off it even when the play
    // fails or is stopped half way.
    ReadsFile(path);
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
    // One row of twelve for each pose, the left arm's six angles before the right's: the right
    // arm's third joint (j = 2) in the row i = 2 lands at 2 * 12 + 6 + 2 = 32.
    py::array_t<double> poses = Matrix(static_cast<py::ssize_t>(m_poseL.size()), 12);
    for (std::size_t i = 0; i < m_poseL.size(); ++i)
      for (int j = 0; j < 6; ++j) {
        poses.mutable_data()[i * 12 + j] = m_poseL[i][j];
        poses.mutable_data()[i * 12 + 6 + j] = m_poseR[i][j];
      }
    return poses;
  }

  void Advance(double seconds) {
    // Zero is allowed, while NaN and infinity are refused here, before they could reach the
    // conversion to a number of steps.
    if (!std::isfinite(seconds) || seconds < 0)
      throw py::value_error("seconds must be a finite number, not negative");
    RunHold hold;
    Running();
    // A double holds every whole number exactly only up to 2**53, so a longer wait could not be
    // counted step by step. At a step of 0.01 the limit is about 9.007e13 seconds. The test needs
    // only the arguments and m_step, but comes after Running(), so a run that is not started is
    // reported first.
    if (!CKelvaraCore::AdvanceFits(seconds, m_step))
      throw py::value_error("seconds is too long: one advance() counts at most 2**53 steps (" +
                            FormatFixed(CKelvaraCore::kMostStepsPerWait * m_step, 6) + " s at this step)");
    if (!Interruptible([&] { return m_core->Advance(seconds); }))
      throw std::runtime_error("the run ended");
  }

  void Stop() { End(kStopRequest); }
  void Close() { End(kCloseRequest); }

  // Takes no lock, so it answers while another thread's call is stepping the world; the values
  // then need not all belong to one step. It reads static members only, never m_core or m_sim,
  // which a close() destroys.
  py::array_t<double> Joints() const {
    Open();
    return ArmRows(CKelvaraSim::m_JointAngleL, CKelvaraSim::m_JointAngleR);
  }
  py::array_t<double> Targets() const {
    Open();
    return ArmRows(CKelvaraSim::m_TargetAngleL, CKelvaraSim::m_TargetAngleR);
  }
  py::array_t<double> Hands() const {
    Open();
    double row[kTrajectoryColumns];
    CaptureTrajectoryRow(row);
    py::array_t<double> out = Matrix(2, 3);
    // Columns 25 to 30 of a trajectory row are the two hand points, three coordinates each, and
    // fill the 2 by 3 array in that order. The row is captured for this call, so no recorder is
    // needed.
    std::copy(row + 25, row + 31, out.mutable_data());
    return out;
  }
  double Time() const {
    // The clock and the step count are static members too, so they still answer after stop() and
    // are refused only after close().
    Open();
    return CKelvaraSim::m_SimTime;
  }
  std::uint64_t Steps() const {
    Open();
    return CKelvaraSim::m_StepCount;
  }
  // The engine's bodies of one arm where they stand now, read under the lock: they exist only
  // while a run is active.
  py::array_t<double> BodyPoses(const std::string& arm) const {
    const bool left = ParseArmName(arm);
    RunHold hold;
    Running();
    const SimObject* links = left ? CKelvaraSim::m_LinkL : CKelvaraSim::m_LinkR;
    py::array_t<double> out({py::ssize_t{kArmJoints}, py::ssize_t{4}, py::ssize_t{4}});
    double* o = out.mutable_data();
    for (int k = 0; k < kArmJoints; ++k) {
      const dReal* p = dBodyGetPosition(links[k].body);
      // ODE keeps a rotation as three rows of four with the last column as padding, so its stride
      // matches that of the 4x4 result and only columns 0 to 2 are copied.
      const dReal* R = dBodyGetRotation(links[k].body);  // 3x4, row-major
      // Each body takes 16 doubles: the last one, k = 7, starts at 112 of the 128.
      double* T = o + 16 * k;
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) T[4 * row + col] = R[4 * row + col];
        // The engine's lengths are metres and the result is in millimetres: a height of 0.85
        // becomes 850. The rotation has no unit and is not scaled.
        T[4 * row + 3] = p[row] * 1000;
      }
      T[12] = T[13] = T[14] = 0;
      T[15] = 1;
    }
    return out;
  }

  py::array_t<float> Depth(int width, int height, double fov, double tilt, double nearMm, double farMm, double noise,
                           const py::object& seed) {
    std::string why;
    cv::Vec3d position;
    // The camera's position comes from the run directory's file, not from the world, so it is read
    // before the lock. A bad file or keyword is therefore reported even when no run is active.
    if (!HeadCameraPosition((std::filesystem::path(m_runDir) / "RobotParam.txt").string(), position, why))
      throw py::value_error(why);
    const DepthCamera camera = CameraArgument(position, width, height, fov, tilt, nearMm, farMm, noise, seed);
    RunHold hold;
    Running();
    DepthFrame frame;
    std::string error;
    // The run lock is held throughout, so no other call can step the world while the picture is
    // taken.
    if (!CaptureEngineDepth(camera, frame, error)) throw KelvaraError(error);
    return DepthArray(frame);
  }

  py::dict Contacts() const {
    Open();
    // Counts and first contact are taken from one report, not fetched one by one. The first
    // contact's time and bodies are used only when the report says there was one.
    const ContactReport report = CurrentContacts();
    py::dict out;
    out["robot_scene"] = report.robotScene;
    out["arm_arm"] = report.armArm;
    if (report.any) {
      py::dict first;
      first["time"] = report.firstTime;
      first["bodies"] = py::make_tuple(ContactBodyName(report.firstBodies[0]), ContactBodyName(report.firstBodies[1]));
      out["first"] = first;
    } else {
      out["first"] = py::none();
    }
    return out;
  }
  // Without the lock: in simulated time a run is active exactly while no
  // stop has been asked since its start.
  bool Running_() const { return !m_closed && !CKelvaraSim::m_Stop; }

  py::array_t<double> Trajectory() const {
    // With record_every=0 there are no rows, and the result is an empty array that still has its
    // 31 columns, not an error.
    const std::vector<double> rows = KeptRows();
    py::array_t<double> out = Matrix(static_cast<py::ssize_t>(rows.size() / kTrajectoryColumns),
                                     kTrajectoryColumns);
    std::copy(rows.begin(), rows.end(), out.mutable_data());
    return out;
  }

  void SaveTrajectory(const py::object& pathObject) const {
    const std::string path = PathText(pathObject);
    // KeptRows returns a copy and lets the run lock go, so a slow disk does not hold up other
    // calls on the simulator.
    const std::vector<double> rows = KeptRows();
    WriteFailure failure;
    bool written;
    {
      // The writing works on C++ data alone, so other Python threads may run meanwhile. The GIL is
      // back before RaiseWriteFailure sets a Python error.
      py::gil_scoped_release release;
      written = WriteTrajectoryFile(path, rows, &failure, m_inputs);
    }
    if (!written) RaiseWriteFailure(path, failure);
  }

private:
  Simulation(std::string runDir, bool manual, long long recordEvery, double step, const CObstaclePoints* scene)
      : m_runDir(std::move(runDir)), m_step(step), m_manual(manual) {
    // The simulator comes first because the core is built on a reference to it; CloseHeld takes
    // them down in the opposite order.
    m_sim = std::make_unique<CKelvaraSim>();
    // Set as if a stop had been asked for, so that `running` reads false until the first start.
    CKelvaraSim::m_Stop = true;
    CKelvaraSim::m_GUI = false;
    CKelvaraSim::m_StepSize = step;
    m_core = std::make_unique<CKelvaraCore>(*m_sim, CKelvaraCore::Clock::Simulated);
    m_core->SetScene(scene);
    // A recorder exists only when rows are wanted; elsewhere a null m_recorder means that none are
    // kept.
    if (recordEvery > 0) {
      m_recorder = std::make_unique<CTrajectoryRecorder>(static_cast<std::uint64_t>(recordEvery), nullptr, true);
      m_recorder->Attach();
    }
    // The slot is claimed only after the simulator, core and recorder exist, so a failure while
    // building them leaves it free for the next attempt.
    s_open = this;
    // What Start reads in the run directory.
    for (const char* file : {"RobotParam.txt", "depth1.txt"}) ReadsFile((std::filesystem::path(m_runDir) / file).string());
  }

  // A file the run reads, which save_trajectory() must not replace: by its
  // absolute name, which a later change of the working directory leaves true.
  void ReadsFile(const std::string& path) {
    std::error_code ec;
    // If no absolute name can be formed, the error code keeps this from throwing and the path is
    // kept as it was given.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string name = ec ? path : absolute.string();
    // A file played again and again is kept once.
    if (std::find(m_inputs.begin(), m_inputs.end(), name) == m_inputs.end()) m_inputs.push_back(name);
  }

  // A stop or a close. From a signal handler during a call on this thread, or from another
  // thread while a call runs, the call in progress ends at its next poll, carries it out and
  // raises; otherwise it is carried out here and now.
  void End(StopRequest request) {
    if (m_closed) return;
    // The request is posted before waiting for the lock; the other way round, the call in progress
    // would see nothing to end it and this one would wait until it finished by itself.
    Request(request);
    // This thread's own call is further up the stack and cannot go on until the handler returns,
    // so waiting here would never end. Interruptible finds the request and carries it out.
    if (HeldByThisThread()) return;
    RunHold hold;
    // When no call was waiting in Interruptible, the request is still pending; left in place, it
    // would end the next call that has nothing to do with it.
    g_stopRequest = kNoRequest;
    // The call that was in progress may have done this already. That does no harm to a close,
    // since CloseHeld returns on m_closed, and a stop finds m_core null if a close came first.
    if (request == kCloseRequest)
      CloseHeld();
    else if (m_core)
      m_core->Stop();
  }

  // The kept trajectory rows, copied under the lock: the recorder appends to them while a call
  // steps the world.
  std::vector<double> KeptRows() const {
    RunHold hold;
    // Checked after the lock is obtained, since another thread may have closed the object during
    // the wait.
    Open();
    return m_recorder ? m_recorder->Rows() : std::vector<double>();
  }

  // Under the lock.
  void CloseHeld() {
    if (m_closed) return;
    // Set before anything is taken down, so that the readers that take no lock refuse from here
    // on.
    m_closed = true;
    m_core->Shutdown();
    if (m_recorder) m_recorder->Detach();
    // The core goes before the simulator it refers to.
    m_core.reset();
    m_sim.reset();
    // Frees the slot, after which Create can succeed again.
    if (s_open == this) s_open = nullptr;
  }

  // Opens nothing: it passes while the object is not closed and throws afterwards.
  void Open() const {
    if (m_closed) throw std::runtime_error("this kelvara.Simulation is closed");
  }
  // Reads m_core, which a close() on another thread resets, so the caller must hold the run lock.
  void Running() const {
    Open();
    if (!m_core->RunActive()) throw std::runtime_error("the simulation is not started (call start() first)");
  }
  // The movers drive the arms to targets; in manual mode the arms follow
  // the jog velocities instead and a move would return without moving.
  void Moving(const char* what) const {
    // The state is checked before the mode, so a manual Simulation that is not started is told to
    // start first.
    Running();
    if (m_manual)
      throw std::runtime_error(std::string(what) +
                               "() needs automatic mode: this Simulation runs in manual mode "
                               "(manual=True), where the arms follow the jog velocities, not targets");
  }

  // Runs f with the GIL released; Ctrl-C (or any signal handler that raises)
  // interrupts the wait within a few hundred steps and is raised here, and
  // so is a stop() or close() that came meanwhile.
  template <typename F>
  std::invoke_result_t<F> Interruptible(F&& f) {
    bool interrupted = false;
    // In this inner function the GIL is taken back first on the way out and the poll is removed
    // after it, both before the results are looked at. f runs without the GIL and must not touch
    // Python objects.
    auto result = [&] {
      CKelvaraCore::PollScope scope(*m_core, [&interrupted] {
        // The core calls this from within f, where the GIL is released, and running Python's
        // signal handlers needs it.
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          return false;
        }
        // Read after the handlers have run, so a stop() called by one of them ends the wait at
        // this same poll. Returning false is what ends it.
        return g_stopRequest.load() == kNoRequest;
      });
      py::gil_scoped_release release;
      return f();
    }();
    std::fflush(stdout);
    // Reads and clears in one step. A request that came after the last poll is caught here too, so
    // the call raises even if f had finished its work.
    const int request = g_stopRequest.exchange(kNoRequest);
    if (request == kCloseRequest) {
      CloseHeld();
    } else if (request == kStopRequest) {
      m_core->Stop();
    }
    // Comes after the request is carried out and before its message, so the handler's own
    // exception is the one the caller sees. An interrupt without a request does not stop the run
    // here; Start does that in its own catch block.
    if (interrupted) throw py::error_already_set();
    if (request != kNoRequest) throw std::runtime_error("the run was stopped");
    return result;
  }

  // `goal`: the left Move's, whose failure the planner explains; nullptr for the right Move.
  void CheckMove(CKelvaraCore::MoveResult result, const int* goal = nullptr) const {
    // A function, not a string, so the explanation is worked out only for a move that failed.
    const auto why = [goal] {
      return goal != nullptr ? LeftMoveFailureText(goal[0], goal[1], goal[2])
                             : std::string("the goal has no inverse kinematics solution for the right arm");
    };
    switch (result) {
      case CKelvaraCore::MoveResult::Done: return;
      case CKelvaraCore::MoveResult::NoSolution: throw NoSolutionError("no solution: " + why());
      case CKelvaraCore::MoveResult::NoPath: throw NoPathError("no path: " + why());
      case CKelvaraCore::MoveResult::Interrupted: throw std::runtime_error("the run ended");
      case CKelvaraCore::MoveResult::Busy: throw std::runtime_error("another move is running");
    }
  }

  static py::array_t<double> ArmRows(const Shared<double> left[8], const Shared<double> right[8]) {
    py::array_t<double> out = Matrix(2, 6);
    // The arrays have eight entries, of which the first six, the arm's joints, are reported.
    for (int j = 0; j < 6; ++j) {
      out.mutable_data()[j] = left[j];
      out.mutable_data()[6 + j] = right[j];
    }
    return out;
  }

  // Set and read under the GIL and the run lock.
  static inline Simulation* s_open = nullptr;
  // Kept as given, so a relative directory is resolved from the working directory at the time of
  // each use.
  std::string m_runDir;
  double m_step = 0.01;
  bool m_manual = false;
  // Atomic because `running`, the readings and End look at it without the run lock. Once true it
  // is never set back.
  std::atomic<bool> m_closed{false};
  // Declared before m_core, so that it is also destroyed after it.
  std::unique_ptr<CKelvaraSim> m_sim;
  std::unique_ptr<CKelvaraCore> m_core;
  std::unique_ptr<CTrajectoryRecorder> m_recorder;
  std::unique_ptr<CObstaclePoints> m_points;  // the scene the motions plan around
  std::vector<std::string> m_inputs;         // the files the run reads (RobotParam.txt, the scene, pass files)
  // Filled by the core during moves and plays and read back under the same hold of the lock; each
  // such call may replace what the last one left.
  PoseList m_poseL, m_poseR;
};

}  // namespace

void BindSimulation(py::module_& m) {
  py::list columns;
  // Python gets the names as a tuple, which scripts cannot change by accident, in the order of the
  // trajectory's columns.
  for (const char* name : kTrajectoryColumnNames) columns.append(name);
  m.attr("TRAJECTORY_COLUMNS") = py::tuple(columns);
  m.attr("PASS_FILE_MAX_LINES") = kPassFileMaxLines;

  py::class_<Simulation>(m, "Simulation",
                         "A run of the simulator in simulated time: the waits step the world themselves, so a "
                         "run is deterministic. The simulator's state is process-wide: one Simulation may be "
                         "open at a time. Its calls may come from several threads: they are served one at a "
                         "time, and stop() or close() from another thread or a signal handler ends a call in "
                         "progress with RuntimeError('the run was stopped').\n\n"
                         "run_dir: the run directory (RobotParam.txt, depth1.txt); step: the integration step "
                         "in seconds (1e-06 to 1); manual: the arms follow jog velocities instead of targets "
                         "(the movers then refuse); record_every: keep a trajectory row after every K-th step "
                         "(0: none); obstacles: an (N, 3) array of points (mm, robot frame) or the path of an "
                         "obstacle file, put into the world as boxes in place of the built-in cubes.")
      .def(py::init(&Simulation::Create), py::arg("run_dir") = ".", py::arg("step") = 0.01,
           py::arg("manual") = false, py::arg("record_every") = 0, py::arg("obstacles") = py::none())
      .def("start", &Simulation::Start, py::arg("settle") = false,
           "The Start sequence; returns once the robot has reached its initial posture, or with "
           "settle=True once both arms also hold their Start targets (the ready posture that "
           "kelvara.motion and kelvara-cli motion plan from by default) within the servo's 1 degree "
           "band; the contacts are then counted from there. An interrupted start() (Ctrl-C, stop()) "
           "leaves no run: call start() again.")
      .def("move_left", &Simulation::MoveLeft, py::arg("x"), py::arg("y"), py::arg("z"),
           py::arg("seed") = py::none(),
           "The left Move to the goal x, y, z (mm, robot frame, whole millimetres): plans and drives the "
           "path node by node. Returns the path in DEGREES, shape (N, 6). Raises NoSolution or NoPath.")
      .def("move_right", &Simulation::MoveRight, py::arg("x"), py::arg("y"), py::arg("z"),
           "The right Move to the goal x, y, z (mm, robot frame, whole millimetres). Returns the target "
           "joint angles in radians, shape (6,). Raises NoSolution.")
      .def("move", &Simulation::Move, py::arg("arm"), py::arg("x") = py::none(), py::arg("y") = py::none(),
           py::arg("z") = py::none(), py::arg("seed") = py::none(), py::arg("speed") = 0.4, py::arg("accel") = 1.0,
           py::kw_only(), py::arg("clearance") = 0.0, py::arg("rpy") = py::none(), py::arg("free_axis") = false,
           py::arg("any_orientation") = false, py::arg("to") = py::none(), py::arg("line") = false,
           py::arg("other_may_move") = false, py::arg("left") = py::none(), py::arg("right") = py::none(),
           py::arg("plan_obstacles") = py::none(), py::arg("samples") = static_cast<std::int64_t>(kDefaultMotionSamples),
           "A safe motion of arm ('left' or 'right') to the hand goal x, y, z (mm, robot frame), or of both "
           "arms at once (arm='both', left=..., right=...): planned from the arms' readings around the "
           "Simulation's obstacles (the built-in points without any) with the other arm held where it rests "
           "(or yielding, other_may_move=True), shortened, timed within speed (rad/s) and accel (rad/s^2) per "
           "joint, and followed by the servo to the goal configuration without stopping at its nodes. The goal "
           "forms are motion()'s: rpy (degrees, as fk prints a pose), free_axis, any_orientation, to (joint "
           "angles, radians), line. clearance (mm) is kept from every point and between the arms. Returns the "
           "kelvara.Motion; raises NoSolution or NoPath with the reason. plan_obstacles (an (N, 3) array or an "
           "obstacle file) is planned around in place of the world's obstacles, which stay in the world: what "
           "the camera saw, say. samples is the search's budget of random samples.")
      .def("play", &Simulation::Play, py::arg("path"), py::arg("slow") = false,
           "Plays a pass file (angles in radians) line by line; slow holds each pose 500 ms instead of "
           "10 ms. Returns the poses played, radians, shape (N, 12): left joints 1-6, right joints 1-6.")
      .def("advance", &Simulation::Advance, py::arg("seconds"),
           "Lets `seconds` of simulated time pass (finite, not negative).")
      .def("stop", &Simulation::Stop, "Stops the run (as the panel's Stop); start() begins a new one.")
      .def("close", &Simulation::Close, "Stops the run and frees the simulator for another Simulation.")
      .def("save_trajectory", &Simulation::SaveTrajectory, py::arg("path"),
           "Writes the kept trajectory rows as the CSV of kelvara-cli run --record (radians, mm, s).")
      .def_property_readonly("joints", &Simulation::Joints,
                             "Joint readings, radians, shape (2, 6): the left arm's row, then the right's.")
      .def_property_readonly("targets", &Simulation::Targets,
                             "The targets as the movers wrote them, radians, shape (2, 6).")
      .def_property_readonly("hands", &Simulation::Hands,
                             "Both hand points as the information boxes compute them, mm, shape (2, 3).")
      .def("body_poses", &Simulation::BodyPoses, py::arg("arm"),
           "The engine's bodies of arm ('left' or 'right') where they stand now: (8, 4, 4) homogeneous "
           "transforms in the robot frame (mm) of links 1-6 and fingers 1-2, each capsule along its body's z "
           "axis about its centre (the translation). Beside kelvara.link_poses(arm, sim.joints[...]): the "
           "bodies ride on those frames. Raises RuntimeError when no run is active.")
      .def("depth", &Simulation::Depth, py::kw_only(), py::arg("width") = kCameraWidth,
           py::arg("height") = kCameraHeight, py::arg("fov") = kCameraFovDeg, py::arg("tilt") = kCameraTiltDeg,
           py::arg("near") = kCameraNearMm, py::arg("far") = kCameraFarMm, py::arg("noise") = 0.0,
           py::arg("seed") = 1,
           "What the head's depth camera sees of the world as it stands: the robot at its joint readings and, "
           "once it is ready, the obstacles in the world. An (height, width) float32 array of depths in mm along "
           "the view, 0 where nothing returns; the camera and its keywords as kelvara.camera's (its point from "
           "the run directory's RobotParam.txt). Raises RuntimeError when no run is active.")
      .def_property_readonly("time", &Simulation::Time, "Simulated seconds of the current (or last) run.")
      .def_property_readonly("steps", &Simulation::Steps, "World steps of the current (or last) run.")
      .def_property_readonly("running", &Simulation::Running_, "True while a run is active.")
      .def_property_readonly("contacts", &Simulation::Contacts,
                             "The contact monitor's counts in the current (or last) run: a dict with "
                             "'robot_scene' (one per step for each link touching the obstacles), 'arm_arm' (one "
                             "per step for each pair of a link and the robot itself: a link of the other arm, the "
                             "torso, a head part) and 'first' (None, or a dict with the "
                             "simulated 'time' in s and the two 'bodies', e.g. ('left link 4', 'the scene'), "
                             "('left link 3', 'the torso'), ('right finger 1', \"the head's camera\")).")
      .def_property_readonly("trajectory", &Simulation::Trajectory,
                             "A copy of the kept rows, shape (T, 31), the columns of TRAJECTORY_COLUMNS "
                             "(s, radians, mm).")
      .def("__enter__", [](Simulation& s) -> Simulation& { return s; }, py::return_value_policy::reference)
      .def("__exit__", [](Simulation& s, py::args) {
        // Leaving the with-block closes for good, whether or not the body raised: entering it
        // again gives back the same closed object.
        s.Close();
        // A false result lets an exception from the with-block go on to the caller.
        return false;
      });
}
