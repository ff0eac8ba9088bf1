#include "KelvaraCore.h"
#include "ConsoleOutput.h"

#include "ForwardKinematics.h"
#include "NumberText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>

namespace {
// A wait in simulated time that sees no arrival for this long has a target
// the servo cannot bring the arm to (the slowest motion of any joint takes
// under 16 s): it gives up instead of stepping for ever.
constexpr double kArrivalLimitSeconds = 600;
// Steps of simulated time between two calls of the poll hook.
constexpr std::uint64_t kStepsPerPoll = 256;
}  // namespace

CKelvaraCore::CKelvaraCore(CKelvaraSim& sim, Clock clock) : m_sim(sim), m_clock(clock) {}

CKelvaraCore::PollScope::PollScope(CKelvaraCore& core, PollHook hook) : m_core(core) {
  m_core.m_pollHook = std::move(hook);
  m_core.m_pollThread = std::this_thread::get_id();
}

CKelvaraCore::PollScope::~PollScope() {
  m_core.m_pollThread = std::thread::id();
  m_core.m_pollHook = nullptr;
}

bool CKelvaraCore::Poll() {
  // Only the installing thread ever touches the hook itself.
  if (m_pollThread.load() != std::this_thread::get_id() || !m_pollHook) return true;
  return m_pollHook();
}

CKelvaraCore::~CKelvaraCore() { Shutdown(); }

void CKelvaraCore::Spawn(std::function<void()> body) {
  std::lock_guard lock(m_workersMutex);
  ReapFinished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([body = std::move(body), done] {
    body();
    done->store(true);
  });
  m_workers.push_back({std::move(t), std::move(done)});
}

void CKelvaraCore::ReapFinished() {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
}

void CKelvaraCore::StartStatusThread() {
  const unsigned generation = ++m_statusGeneration;
  Spawn([this, generation] { StatusThreadProc(generation); });
}

void CKelvaraCore::Stop() {
  CKelvaraSim::m_Stop = true;
  if (m_clock == Clock::Simulated && m_simRunning) EndSimulatedRun();
}

void CKelvaraCore::EndSimulatedRun() {
  CKelvaraSim::TearDownRun();
  CKelvaraSim::m_Ready = false;
  m_simRunning = false;
}

void CKelvaraCore::Shutdown() {
  CKelvaraSim::m_Stop = true;
  {
    std::lock_guard lock(m_pauseMutex);
    m_exiting = true;
  }
  m_pauseCv.notify_all();
  JoinSimulation();
  if (m_clock == Clock::Simulated && m_simRunning) EndSimulatedRun();
  std::list<Worker> workers;
  {
    std::lock_guard lock(m_workersMutex);
    workers.swap(m_workers);
  }
  for (Worker& w : workers) w.thread.join();
}

bool CKelvaraCore::RunActive() const { return m_simRunning.load() && !CKelvaraSim::m_Stop; }

void CKelvaraCore::JoinSimulation() {
  if (m_simThread.joinable()) m_simThread.join();
}

bool CKelvaraCore::Sleep(int ms) {
  std::unique_lock lock(m_pauseMutex);
  return !m_pauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_exiting.load(); });
}

bool CKelvaraCore::StepOnce() {
  CKelvaraSim::StepHeadless();
  if (++m_stepsSincePoll >= kStepsPerPoll) {
    m_stepsSincePoll = 0;
    if (!Poll()) return false;
  }
  return true;
}

namespace {
// The step count of a wait as a double, before it is known to fit a counter.
double StepQuotient(double seconds, double step) {
  // A hair below the exact quotient, so that 1 s at 0.01 s is 100 steps and
  // not 101 from the rounding of the division.
  return std::ceil(seconds / step - 1e-9);
}

// Steps that let `seconds` pass at the step in effect (0 when no usable step).
std::uint64_t StepsFor(double seconds) {
  const double step = CKelvaraSim::m_StepSize;
  if (!StepIsUsable(step) || !(seconds > 0)) return 0;
  const double steps = StepQuotient(seconds, step);
  return steps < CKelvaraCore::kMostStepsPerWait ? static_cast<std::uint64_t>(steps)
                                                 : static_cast<std::uint64_t>(CKelvaraCore::kMostStepsPerWait);
}
}  // namespace

bool CKelvaraCore::AdvanceFits(double seconds, double step) {
  if (!StepIsUsable(step) || !(seconds > 0)) return std::isfinite(seconds) && seconds >= 0;
  return StepQuotient(seconds, step) <= kMostStepsPerWait;
}

bool CKelvaraCore::Pause(int ms) {
  if (m_clock == Clock::Simulated) {
    const std::uint64_t steps = StepsFor(ms / 1000.0);
    for (std::uint64_t n = 0; n < steps && RunActive(); ++n)
      if (!StepOnce()) return false;
    return !ShuttingDown();
  }
  if (m_pollThread.load() != std::this_thread::get_id()) return Sleep(ms);
  // A thread with a poll hook (a mover that holds the panel) sleeps in
  // slices and polls between them; a dwell ends with the run.
  for (int left = ms; left > 0; left -= 10) {
    if (!Sleep(std::min(left, 10))) return false;
    if (!Poll() || !RunActive()) return false;
  }
  return !ShuttingDown();
}

bool CKelvaraCore::Advance(double seconds) {
  if (m_clock != Clock::Simulated || !RunActive()) return false;
  if (!AdvanceFits(seconds, CKelvaraSim::m_StepSize)) return false;
  const std::uint64_t steps = StepsFor(seconds);
  for (std::uint64_t n = 0; n < steps; ++n)
    if (!StepOnce()) return false;
  return true;
}

std::uint32_t CKelvaraCore::CommitTargets() {
  return CKelvaraSim::m_TargetSeq.fetch_add(1, std::memory_order_release) + 1;
}

bool CKelvaraCore::WaitReached(std::uint32_t seq) {
  // Arrival at these targets or a later set (the counter may wrap).
  const auto arrived = [seq] {
    return CKelvaraSim::m_Reached &&
           static_cast<std::int32_t>(CKelvaraSim::m_ReachedSeq - seq) >= 0;
  };
  if (m_clock == Clock::Simulated) {
    const double start = CKelvaraSim::m_SimTime;
    while (!arrived()) {
      if (!RunActive() || ShuttingDown()) return false;
      if (CKelvaraSim::m_SimTime - start > kArrivalLimitSeconds) {
        ConsolePrintf("no arrival within %.0f simulated seconds\n", kArrivalLimitSeconds);
        return false;
      }
      if (!StepOnce()) return false;
    }
    return true;
  }
  while (!arrived()) {
    if (!RunActive() || ShuttingDown()) return false;
    if (!Poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool CKelvaraCore::WaitReady(double limitSeconds) {
  if (m_clock == Clock::Simulated) {
    while (RunActive() && !CKelvaraSim::m_Ready) {
      if (CKelvaraSim::m_SimTime > limitSeconds) return false;
      if (!StepOnce()) return false;
    }
    return RunReady();
  }
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(limitSeconds));
  while (!RunReady()) {
    // A run that has ended (stopped, or its viewer window closed) gets no readier.
    if (!RunActive() || ShuttingDown()) return false;
    if (std::chrono::steady_clock::now() > limit) return false;
    if (!Poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool CKelvaraCore::WaitSettled() {
  // The targets as they stand, judged afresh.
  CKelvaraSim::m_Reached = false;
  if (!WaitReached(CommitTargets())) return false;
  // What the arms touched on their way from the initial posture is not the actions'.
  CKelvaraSim::ResetContacts();
  return true;
}

bool CKelvaraCore::WaitViewerClosed() {
  if (!CKelvaraSim::m_ViewerOpen) return false;
  while (CKelvaraSim::m_ViewerOpen && RunActive() && !ShuttingDown()) {
    if (!Poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string StatusLine(int number, double angleRad, float value) {
  const double pi = std::acos(-1.0);
  return std::to_string(number) + ": " + FormatFixed(angleRad * 180 / pi, 2) + "度, " +
         FormatFixed(static_cast<double>(value), 1) + "mm\r\n";
}

std::string ArmInfoText(const Shared<double> angles[8], const float pose[6]) {
  std::string text;
  for (int k = 0; k < 6; ++k) text += StatusLine(k + 1, angles[k], pose[k]);
  return text;
}

void CKelvaraCore::StatusThreadProc(unsigned generation) {
  // A Start soon after a Stop starts a new display before this one has seen
  // the stop: the newer one shows the run, this one ends quietly.
  const auto superseded = [&] { return generation != m_statusGeneration.load(); };
  std::string left, right;
  Sleep(1000);
  if (superseded()) return;
  if (!CKelvaraSim::m_Stop) {
    do {
      float qL[6], qR[6], poseL[6], poseR[6];
      for (int k = 0; k < 6; ++k) {
        qL[k] = static_cast<float>(CKelvaraSim::m_JointAngleL[k].load());
        qR[k] = static_cast<float>(CKelvaraSim::m_JointAngleR[k].load());
      }
      HandPoseInRobotFrame(true, qL, poseL);
      HandPoseInRobotFrame(false, qR, poseR);
      left = ArmInfoText(CKelvaraSim::m_JointAngleL, poseL);
      right = ArmInfoText(CKelvaraSim::m_JointAngleR, poseR);
      if (m_infoSink) m_infoSink(left, right);
      Sleep(1000);
      if (superseded()) return;
    } while (!CKelvaraSim::m_Stop);
  }
  left += "停止中";
  right += "停止中";
  if (m_infoSink) m_infoSink(left, right);
}
