#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

bool Fail(WriteFailure* failure, const std::string& reason, int errorNumber) {
  if (failure != nullptr) {
    failure->reason = reason;
    failure->errorNumber = errorNumber;
  }
  return false;
}

bool FailWithErrno(WriteFailure* failure, int errorNumber) {
  return Fail(failure, std::strerror(errorNumber), errorNumber);
}

std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A name beside `path` that no other writer uses: the process id and a
// counter, created exclusively (mode 0666 less the umask, like a plain file).
int CreateTemporary(const std::string& path, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = DirectoryOf(path);
  const std::string base = path.substr(dir.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = dir + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The rename itself is only on the disk once the directory is; a file system
// that cannot sync a directory has nothing to sync there.
void SyncDirectoryOf(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool CheckWritableTarget(const std::string& path, const std::vector<std::string>& inputs,
                         WriteFailure* failure) {
  if (path.empty()) return Fail(failure, "no file name", ENOENT);
  if (path.back() == '/') return Fail(failure, "is a directory", EISDIR);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return FailWithErrno(failure, errno);
  }
  if (S_ISDIR(st.st_mode)) return Fail(failure, "is a directory", EISDIR);
  if (S_ISLNK(st.st_mode)) return Fail(failure, "is a symbolic link", 0);
  if (!S_ISREG(st.st_mode)) return Fail(failure, "not a regular file", 0);
  if (st.st_nlink > 1)
    return Fail(failure, "has " + std::to_string(st.st_nlink) + " hard links (a new file would split them)", 0);
  // Writing in place would fail on a file the user may not write; so does replacing it.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return FailWithErrno(failure, errno);
  for (const std::string& input : inputs)
    if (SameFile(input, path)) return Fail(failure, "is a file this command reads", 0);
  return true;
}

namespace {

// What a name leads to: the file by device and inode; a file not yet there by
// its directory's device and inode and its last name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that exists
};

bool IdentityOf(const std::string& path, FileIdentity& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id = {st.st_dev, st.st_ino, ""};
    return true;
  }
  const std::string dir = DirectoryOf(path);
  const std::string name = path.substr(dir.size());
  if (name.empty() || name == "." || name == "..") return false;
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino, name};
  return true;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity idA, idB;
  if (!IdentityOf(a, idA) || !IdentityOf(b, idB)) return a == b;
  return idA.device == idB.device && idA.inode == idB.inode && idA.name == idB.name;
}

bool CheckOutputTargets(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                        WriteFailure* failure, std::size_t* which) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (which != nullptr) *which = i;
    if (!CheckWritableTarget(outputs[i], inputs, failure)) return false;
    for (std::size_t k = 0; k < i; ++k)
      if (SameFile(outputs[k], outputs[i])) return Fail(failure, "is also written as " + outputs[k], 0);
  }
  return true;
}

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Open(const std::string& path, const std::vector<std::string>& inputs,
                       WriteFailure* failure) {
  Discard();
  if (!CheckWritableTarget(path, inputs, failure)) return false;
  struct stat target {};
  const bool replaces = ::lstat(path.c_str(), &target) == 0;
  const int fd = CreateTemporary(path, m_tempPath);
  if (fd < 0) {
    const int err = errno;
    m_tempPath.clear();
    return FailWithErrno(failure, err);
  }
  const auto giveUp = [&](int err) {
    ::close(fd);
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    return FailWithErrno(failure, err);
  };
  if (replaces) {
    // Owner and group first, then the permission bits, before any contents
    // arrive. Only root gives a file away, and only a member of a group gives
    // it that group: otherwise the new file is the writer's.
    struct stat temp {};
    if (::fstat(fd, &temp) == 0 && (temp.st_uid != target.st_uid || temp.st_gid != target.st_gid)) {
      const bool kept = ::fchown(fd, target.st_uid, target.st_gid) == 0 ||
                        ::fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0;
      static_cast<void>(kept);
    }
    if (::fchmod(fd, target.st_mode & 0777) != 0) return giveUp(errno);
  }
  m_file = ::fdopen(fd, "w");
  if (m_file == nullptr) return giveUp(errno);
  m_path = path;
  m_inputs = inputs;
  return true;
}

bool CAtomicFile::Commit(WriteFailure* failure) {
  if (m_file == nullptr) return Fail(failure, "not open", EBADF);
  // A full disk shows at a write, at the flush or at the sync.
  int err = 0;
  if (std::fflush(m_file) != 0)
    err = errno != 0 ? errno : EIO;
  else if (std::ferror(m_file))
    err = EIO;
  else if (::fsync(::fileno(m_file)) != 0)
    err = errno;
  if (std::fclose(m_file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  m_file = nullptr;
  if (err != 0) {
    Discard();
    return FailWithErrno(failure, err);
  }
  // What is at the path may have changed since Open.
  if (!CheckWritableTarget(m_path, m_inputs, failure)) {
    Discard();
    return false;
  }
  if (std::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
    err = errno;
    Discard();
    return FailWithErrno(failure, err);
  }
  m_tempPath.clear();
  SyncDirectoryOf(m_path);
  return true;
}

void CAtomicFile::Discard() {
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  if (!m_tempPath.empty()) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
}
