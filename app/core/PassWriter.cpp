#include "PassWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace {

// A name beside `path` that no other writer uses: the process id and a
// counter, created exclusively (mode 0666 less the umask, like a plain file).
int CreateTemporary(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::array<double, 6>& right, std::string* why) {
  const auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (path.empty()) return fail("no file name");
  if (path.back() == '/') return fail("is a directory");
  std::string tempPath;
  const int fd = CreateTemporary(path, tempPath);
  if (fd < 0) return fail(std::strerror(errno));
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(tempPath.c_str());
    return fail(std::strerror(err));
  }
  char rightText[160];
  std::snprintf(rightText, sizeof rightText, "Right:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", right[0], right[1], right[2],
                right[3], right[4], right[5]);
  bool ok = true;
  for (const std::array<double, 6>& q : left) {
    if (std::fprintf(file, "Left:%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%s", q[0], q[1], q[2], q[3], q[4], q[5], rightText) < 0) {
      ok = false;
      break;
    }
  }
  // A full disk shows only at the flush or the close.
  int err = 0;
  if (!ok || std::fflush(file) != 0 || ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(tempPath.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tempPath.c_str());
    return fail(std::strerror(err != 0 ? err : EIO));
  }
  return true;
}
