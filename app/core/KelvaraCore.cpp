#include "KelvaraCore.h"

#include "ForwardKinematics.h"

#include <chrono>
#include <cmath>
#include <cstdio>

CKelvaraCore::CKelvaraCore(CKelvaraSim& sim) : m_sim(sim) {}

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

void CKelvaraCore::Stop() { CKelvaraSim::m_Stop = true; }

void CKelvaraCore::Shutdown() {
  CKelvaraSim::m_Stop = true;
  {
    std::lock_guard lock(m_pauseMutex);
    m_exiting = true;
  }
  m_pauseCv.notify_all();
  JoinSimulation();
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

bool CKelvaraCore::Pause(int ms) {
  std::unique_lock lock(m_pauseMutex);
  return !m_pauseCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_exiting.load(); });
}

std::string StatusLine(int number, double angleRad, float value) {
  const double pi = std::acos(-1.0);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d: %.2lf度, %.1fmm\r\n", number, angleRad * 180 / pi,
                static_cast<double>(value));
  return buf;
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
  Pause(1000);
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
      Pause(1000);
      if (superseded()) return;
    } while (!CKelvaraSim::m_Stop);
  }
  left += "停止中";
  right += "停止中";
  if (m_infoSink) m_infoSink(left, right);
}
