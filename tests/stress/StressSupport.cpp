/*
 * Gives the tests a scratch working directory, a polling wait, thread counts by name and generated
 * pass files. The working directory belongs to the whole process, so relative paths on every
 * thread follow RunDirectory.
 */
#include "StressSupport.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

RunDirectory::RunDirectory() {
  m_oldDir = fs::current_path();
  m_dir = fs::temp_directory_path() / ("kelvara-stress-" + std::to_string(::getpid()));
  // Leftovers under a reused process id would make copy_file throw, since it does not overwrite by
  // default.
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
  fs::copy_file(fs::path(KELVARA_DATA_DIR) / "RobotParam.txt", m_dir / "RobotParam.txt");
  fs::copy_file(fs::path(KELVARA_DATA_DIR) / "depth1.txt", m_dir / "depth1.txt");
  fs::current_path(m_dir);
}

RunDirectory::~RunDirectory() {
  fs::current_path(m_oldDir);
  std::error_code ec;
  fs::remove_all(m_dir, ec);
}

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit,
             const std::function<void()>& poll) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (poll) poll();
    if (cond()) return true;
    // Tested after the condition, so even a zero limit checks cond once.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // A thread that ends during the listing leaves no readable name and is not counted.
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

void NameThisThread(const std::string& name) {
  // Linux takes at most 15 characters plus the terminator; a longer name would be rejected, not
  // cut.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void WritePassFile(const fs::path& path, int lines) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  for (int i = 0; i < lines; ++i) {
    const float swing = (i % 2) ? kPassSwing : 0.0f;
    // Start's targets: left (0, -67, 229, 0, -5.74, -89.96) deg, right (180, -124, -34, 0, 0, 0) deg.
    std::fprintf(f, "Left:0,-1.1693706,3.9968039,%g,-0.1001819,-1.5700982,Right:3.1415927,-2.1642083,-0.5934119,%g,0,0\n",
                 swing, swing);
  }
  std::fclose(f);
}
