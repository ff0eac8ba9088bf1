#pragma once

#include "KelvaraCore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// A run directory of its own (RobotParam.txt, depth1.txt) as the working
// directory for the life of the object.
class RunDirectory {
public:
  RunDirectory();
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  const std::filesystem::path& Path() const { return m_dir; }

private:
  std::filesystem::path m_oldDir, m_dir;
};

// Polls `cond` every 5 ms for up to `limit` of wall time; `poll` runs before
// every test of the condition (the panel tests process Qt's events there).
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit,
             const std::function<void()>& poll = {});

// Threads of this process whose name is `name` (Linux: a new thread takes the
// name of the thread that starts it).
int ThreadsNamed(const std::string& name);
void NameThisThread(const std::string& name);

// A pass file of `lines` lines that moves joint 4 of both arms back and forth
// by 0.05 rad around the targets that Start writes, so that every pose is
// reached within a few steps.
void WritePassFile(const std::filesystem::path& path, int lines);
inline constexpr float kPassSwing = 0.05f;

// The core's inner state, for checks that the public interface cannot make.
class CKelvaraCoreAccess {
public:
  static bool SimThreadExists(CKelvaraCore& c) { return c.m_simThread.joinable(); }
  static bool SimRunning(CKelvaraCore& c) { return c.m_simRunning.load(); }
  static bool Moving(CKelvaraCore& c) { return c.m_moving.load(); }
  static std::size_t Workers(CKelvaraCore& c) {
    std::lock_guard lock(c.m_workersMutex);
    return c.m_workers.size();
  }
};
