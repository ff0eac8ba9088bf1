#pragma once

#include "KelvaraSim.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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

  explicit CKelvaraCore(CKelvaraSim& sim);
  ~CKelvaraCore();
  CKelvaraCore(const CKelvaraCore&) = delete;
  CKelvaraCore& operator=(const CKelvaraCore&) = delete;

  void SetInfoSink(InfoSink sink) { m_infoSink = std::move(sink); }

  // Starts a status display thread: about once a second it shows both arms'
  // joint angles and hand poses while a run is active, then "停止中".
  void StartStatusThread();

  // Start: takes the manual flag, writes the initial posture and targets of
  // both arms, rebuilds the obstacle cloud, requires depth1.txt, then starts
  // the simulation and status threads when no run is active. False when the
  // start gave up (depth1.txt missing).
  bool Start(bool manual);

  // The goal moves. Goals are integer millimetres in the robot frame.
  enum class MoveResult { Done, NoSolution, NoPath, Interrupted, Busy };
  // Left arm: goal conversion, planned path from the fixed start, then the
  // path node by node. With a seed the planner's random source is reseeded
  // after the planner's own clock seeding.
  MoveResult MoveLeft(int x, int y, int z, PoseList& poseListL, const std::uint32_t* seed = nullptr);
  // Right arm: goal conversion, then one target.
  MoveResult MoveRight(int x, int y, int z, PoseList& poseListR);
  // Dual-arm playback of a pass file on the calling thread. A file that cannot
  // be opened (or is not a regular file) plays nothing, silently; `why` says
  // why. A file over the line limit is refused with a console line.
  enum class PlayResult { Played, CannotOpen, TooLong, Interrupted };
  PlayResult PlayPass(const std::string& path, bool slow, PoseList& poseListL,
                      PoseList& poseListR, std::string* why = nullptr);
  // Starts PlayPass on a thread of its own; refused (false, console line)
  // while another move or playback runs.
  bool StartPassThread(const std::string& path, bool slow, PoseList& poseListL, PoseList& poseListR);

  // Waits until the servo reports arrival, polling every 10 ms; false when the
  // run ends or the program shuts down first.
  bool WaitReached();

  // Stop: asks the run and the status display to end; does not wait.
  void Stop();
  // Exit: stops, ends every wait early and joins every worker thread.
  void Shutdown();

  // True while a simulation thread exists and no stop has been requested.
  bool RunActive() const;
  // True once the run has reached its initial posture.
  bool RunReady() const { return RunActive() && CKelvaraSim::m_Ready; }
  // Waits until the current simulation thread has ended (after a stop).
  void JoinSimulation();

  // Sleeps `ms` milliseconds; returns false at once when shutting down.
  bool Pause(int ms);
  bool ShuttingDown() const { return m_exiting.load(); }

  CKelvaraSim& Sim() { return m_sim; }

private:
  friend class CKelvaraCoreAccess;
  void Spawn(std::function<void()> body);
  void ReapFinished();
  void StatusThreadProc(unsigned generation);

  CKelvaraSim& m_sim;
  InfoSink m_infoSink;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_workersMutex;
  std::list<Worker> m_workers;

  std::thread m_simThread;
  std::atomic<bool> m_simRunning{false};

  std::atomic<bool> m_moving{false};  // one mover at a time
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
