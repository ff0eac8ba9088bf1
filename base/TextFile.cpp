#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* why) {
  auto fail = [&](const char* reason) -> std::FILE* {
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  if (path.empty()) return fail("no file name");
  // Non-blocking, so that opening a FIFO does not wait for a writer; the type
  // is then checked on the descriptor itself, not on a name that could change.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int err = errno;
    ::close(fd);
    return fail(std::strerror(err));
  }
  return file;
}

bool ReadTextPiece(std::FILE* file, char* buffer, int size) {
  constexpr int kEndOfText = 0x1A;
  int n = 0;
  while (n < size - 1) {
    int c = getc_unlocked(file);
    if (c == EOF || c == kEndOfText) {
      // Nothing after a Ctrl-Z is read, on this call or any later one.
      if (c == kEndOfText) std::fseek(file, 0, SEEK_END);
      break;
    }
    if (c == '\r') {
      const int next = getc_unlocked(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0;
}
