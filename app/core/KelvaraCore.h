#pragma once

#include "KelvaraSim.h"
#include "GoalMotion.h"
#include "MotionTiming.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// One arm's joint angles 1..6, radians, arm convention.
using Pose = std::array<float, 6>;
using PoseList = std::vector<Pose>;

// What the panel's handlers decide, without any window: the worker threads,
// the start sequence, the status display, the goal moves and the pass
// playback. The panel, kelvara-cli and the tests drive the simulator through it.
class CKelvaraCore {
public:
  // Receives the texts of the two information boxes (lines end in "\r\n").
  using InfoSink = std::function<void(const std::string& left, const std::string& right)>;

  // How time passes for the waits of the start and the movers. In real time
  // (the panel) a simulation thread steps the world as fast as it can and the
  // waits sleep and poll. In simulated time no simulation thread runs: the
  // waits step the world themselves on the calling thread, so a run is
  // deterministic and as fast as the machine allows.
  enum class Clock { RealTime, Simulated };

  explicit CKelvaraCore(CKelvaraSim& sim, Clock clock = Clock::RealTime);
  ~CKelvaraCore();
  CKelvaraCore(const CKelvaraCore&) = delete;
  CKelvaraCore& operator=(const CKelvaraCore&) = delete;

  Clock TimeMode() const { return m_clock; }
  void SetInfoSink(InfoSink sink) { m_infoSink = std::move(sink); }

  // Called on the thread that installs it, about every 10 ms of a wait on
  // that thread (in simulated time: every few hundred steps). Returning false
  // interrupts the wait. The panel keeps Stop and Exit alive this way while a
  // Move holds its thread; the Python module checks for Ctrl-C.
  using PollHook = std::function<bool()>;
  class PollScope {
  public:
    PollScope(CKelvaraCore& core, PollHook hook);
    ~PollScope();
    PollScope(const PollScope&) = delete;
    PollScope& operator=(const PollScope&) = delete;

  private:
    CKelvaraCore& m_core;
  };

  // Starts a status display thread: about once a second it shows both arms'
  // joint angles and hand poses while a run is active, then "停止中".
  void StartStatusThread();

  // Start: takes the manual flag, writes the initial posture and targets of
  // both arms, rebuilds the obstacle cloud, requires depth1.txt, then starts
  // the run (real time: the simulation and status threads) when no run is
  // active. depth1.txt with a depth image fills the grid of cubes before the
  // cloud. False when the start gave up (depth1.txt missing or malformed).
  bool Start(bool manual);
  // Why the last Start gave up: "depth1.txt:3: more than 640 depths", or the
  // reason the file could not be opened; empty after a Start that went on.
  const std::string& StartError() const { return m_startError; }
  // The cubes the last Start made from depth1.txt's image; -1 when the file held none, or when
  // a run went on (its obstacles are not rebuilt).
  int GridCubes() const { return m_gridCubes; }
  // The obstacle scene (points in mm, robot frame) that the following Starts
  // put into the world in place of the built-in cubes, as boxes over its
  // points (SceneBoxesFromPoints); nullptr: the built-in cubes again.
  void SetScene(const CObstaclePoints* scene);
  // Waits until the run has reached its initial posture: true when it has,
  // false when the run ended or `limitSeconds` (wall-clock in real time,
  // simulated in simulated time) passed first.
  bool WaitReady(double limitSeconds = 60);
  // Waits until both arms hold their targets within the servo's band (±1°): after Start, until
  // they stand at the Start targets, the posture that motions plan from by default. The contact
  // monitor then counts from there. False when the run ends, the poll hook interrupts, or
  // (simulated time) no arrival comes within the arrival limit.
  bool WaitSettled();
  // Waits until the viewer's window is closed (which ends the run); false at once when no
  // window is open.
  bool WaitViewerClosed();

  // The goal moves. Goals are integer millimetres in the robot frame.
  enum class MoveResult { Done, NoSolution, NoPath, Interrupted, Busy };
  // Left arm: goal conversion, planned path from the fixed start, then the
  // path node by node. With a seed the planner's random source is reseeded
  // after the planner's own clock seeding. `path` receives the planned path,
  // degrees, in the order the arm is commanded (the planner's last element first).
  MoveResult MoveLeft(int x, int y, int z, PoseList& poseListL, const std::uint32_t* seed = nullptr,
                      std::vector<std::array<double, 6>>* path = nullptr);
  // Right arm: goal conversion, then one target.
  MoveResult MoveRight(int x, int y, int z, PoseList& poseListR);
  // A safe motion: one arm to its goal (the other held at its readings, or, with
  // otherMayMove, yielding when it is in the way), or both arms at once. Planned from the arms'
  // readings around `obstacles` (nullptr: the built-in points) and the cubes depth1.txt put into
  // the world, shortened, timed within `limits`, then followed by the servo without stopping at
  // its nodes.
  struct MoveOrder {
    enum class Arms { kLeft, kRight, kBoth };
    Arms arms = Arms::kLeft;
    ArmGoal goal[2];  // kLeft, kRight: goal[0]; kBoth: the left's, the right's
    bool otherMayMove = false;
    std::uint32_t seed = 0;
    const CObstaclePoints* obstacles = nullptr;
    TimingLimits limits;
    double clearanceMm = 0.0;  // kept from every point and between the arms, beyond the shapes
    std::size_t maxSamples = kDefaultMotionSamples;  // the search's budget
  };
  // What was planned: one arm's motion, or both arms' (`dual`).
  struct MoveOutcome {
    bool dual = false;
    GoalMotion single;
    DualGoalMotion both;
    // The plan's failure and the arm it is about.
    const MotionResult& Status() const { return dual ? both.plan.status : single.plan; }
    bool FailedArmLeft(bool moving) const { return dual ? both.plan.leftArm : moving; }
  };
  MoveResult MoveTo(const MoveOrder& order, MoveOutcome& outcome);
  // The hand goal X Y Z (mm, robot frame) for one arm: MoveTo with the Moves' orientation;
  // `motion` receives the plan when the move ends.
  MoveResult MoveAlong(bool leftArm, double x, double y, double z, std::uint32_t seed,
                       const CObstaclePoints* obstacles, const TimingLimits& limits, TimedMotion& motion);
  // Has the servo follow the trajectories (nullptr: that arm holds its target) until both
  // arrive at their ends; they stay alive until the run ends.
  MoveResult Follow(std::unique_ptr<FollowedTrajectory> left, std::unique_ptr<FollowedTrajectory> right);
  // Dual-arm playback of a pass file on the calling thread. A file that cannot
  // be opened (or is not a regular file) plays nothing, silently; `why` says
  // why. A file over the line limit is refused with a console line.
  enum class PlayResult { Played, CannotOpen, TooLong, Interrupted };
  PlayResult PlayPass(const std::string& path, bool slow, PoseList& poseListL,
                      PoseList& poseListR, std::string* why = nullptr);
  // Starts PlayPass on a thread of its own; refused (false, console line)
  // while another move or playback runs.
  bool StartPassThread(const std::string& path, bool slow, PoseList& poseListL, PoseList& poseListR);

  // A mover has written a complete set of targets: returns its number, which
  // the servo reports once it has judged exactly these targets as reached.
  std::uint32_t CommitTargets();
  // Waits until the servo reports arrival at the targets numbered `seq`;
  // false when the run ends, the program shuts down or the poll hook
  // interrupts first.
  bool WaitReached(std::uint32_t seq);

  // Stop: asks the run and the status display to end; does not wait for the
  // simulation thread (in simulated time the run is torn down at once).
  void Stop();
  // Exit: stops, ends every wait early and joins every worker thread.
  void Shutdown();

  // True while a run exists and no stop has been requested.
  bool RunActive() const;
  // True once the run has reached its initial posture.
  bool RunReady() const { return RunActive() && CKelvaraSim::m_Ready; }
  // Waits until the current simulation thread has ended (after a stop).
  void JoinSimulation();

  // Lets `ms` milliseconds pass (the movers' dwell): real time sleeps, simulated
  // time steps ceil(ms / 1000 / step) times. False when shutting down or
  // interrupted (on a thread with a poll hook also when the run ends).
  bool Pause(int ms);
  // Simulated time only: steps the run for `seconds`; false when no run is
  // active, the poll hook interrupted, or the wait does not fit (below).
  bool Advance(double seconds);
  // The most steps one wait may count: 2^53, where a double still counts
  // every step (about 2.8 million years at 0.01 s).
  static constexpr double kMostStepsPerWait = 9007199254740992.0;
  // Whether `seconds` (finite, not negative) at `step` fits one wait.
  static bool AdvanceFits(double seconds, double step);
  bool ShuttingDown() const { return m_exiting.load(); }

  CKelvaraSim& Sim() { return m_sim; }

private:
  friend class CKelvaraCoreAccess;
  void Spawn(std::function<void()> body);
  void ReapFinished();
  void StatusThreadProc(unsigned generation);
  // Real time: sleeps on this thread, ending early on shutdown.
  bool Sleep(int ms);
  // Simulated time: one step of the run on this thread; false when no run is
  // active or the poll hook interrupted.
  bool StepOnce();
  // Calls the poll hook when this thread installed it; false interrupts.
  bool Poll();
  void EndSimulatedRun();

  CKelvaraSim& m_sim;
  const Clock m_clock;
  InfoSink m_infoSink;
  PollHook m_pollHook;
  std::atomic<std::thread::id> m_pollThread{};
  std::uint64_t m_stepsSincePoll = 0;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_workersMutex;
  std::list<Worker> m_workers;

  std::optional<std::vector<SceneBox>> m_scene;
  std::string m_startError;
  int m_gridCubes = -1;
  // The cubes that depth1.txt put into the world, as points for the motions to plan around
  // (CubePoints); empty when it put none.
  CObstaclePoints m_gridCubePoints;
  // What the last motion planned around when there were such cubes: its obstacles and them.
  CObstaclePoints m_planPoints;

  std::thread m_simThread;
  std::atomic<bool> m_simRunning{false};

  std::atomic<bool> m_moving{false};  // one mover at a time
  // Every trajectory handed to the servo in this run: the servo may read one until the run ends.
  std::vector<std::unique_ptr<FollowedTrajectory>> m_followed;
  std::atomic<bool> m_exiting{false};
  // The newest status display; an older one ends at its next cycle.
  std::atomic<unsigned> m_statusGeneration{0};
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseCv;
};

// One line of an information box: "%d: %.2lf度, %.1fmm\r\n".
std::string StatusLine(int number, double angleRad, float value);
// The six lines of one arm: joint angles (rad, arm convention) and the hand
// pose in the robot frame.
std::string ArmInfoText(const Shared<double> angles[8], const float pose[6]);
