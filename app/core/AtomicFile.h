#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Why a file could not be written: one line of text, and the system's error
// number (errno), or 0 when one of the target rules below refused it.
struct WriteFailure {
  std::string reason;
  int errorNumber = 0;
};

// The rules for a file that a command writes (a pass file, a trajectory
// record): what is at the path now must be lost by nothing but its contents.
// Refused are
//   - anything that is not a regular file: a directory, a device, a FIFO, a socket;
//   - a symbolic link: neither replaced by a plain file nor written through;
//   - a regular file with more than one hard link: a new file would split them;
//   - a file the same command reads (`inputs`, the same file by device and
//     inode, whatever the names).
// A path where nothing is yet is a new file. True when the target may be written.
bool CheckWritableTarget(const std::string& path, const std::vector<std::string>& inputs,
                         WriteFailure* failure = nullptr);

// True when the two names lead to one file: by device and inode where it
// exists; where it does not yet, when they name it in the same directory (the
// directory by device and inode), so that "out.txt", "./out.txt" and
// "sub/../out.txt" are one file before and after it is written.
bool SameFile(const std::string& a, const std::string& b);

// The targets of one command, before it writes any of them: each by
// CheckWritableTarget, and no two of them one file under two names. On
// failure `which` (when given) is the index of the refused output; for two
// outputs that are one file, the later one ("is also written as OTHER").
bool CheckOutputTargets(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                        WriteFailure* failure = nullptr, std::size_t* which = nullptr);

// Writes a file whole or not at all. Open checks the target by the rules above
// and creates a temporary file beside it (".NAME.PID.N.tmp", in the same
// directory, so that the rename stays on one file system); the contents go
// there. Commit flushes them to the disk and renames the temporary file over
// the target, so a full disk or a failed write leaves the target as it was.
// The new file takes an existing target's permission bits (and, where the
// process may, its owner and group); a new target gets 0666 less the umask.
// A temporary file that is neither committed nor discarded (the process was
// killed) stays beside the target.
class CAtomicFile {
 public:
  CAtomicFile() = default;
  ~CAtomicFile();  // discards a temporary file not committed
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  bool Open(const std::string& path, const std::vector<std::string>& inputs = {},
            WriteFailure* failure = nullptr);
  // The temporary file, open for writing; nullptr unless open.
  std::FILE* File() const { return m_file; }
  // Flushes and syncs the contents, checks the target again and renames. On
  // failure the temporary file is removed and the target keeps what it held.
  bool Commit(WriteFailure* failure = nullptr);
  // Removes the temporary file; the target keeps what it held.
  void Discard();

 private:
  std::string m_path, m_tempPath;
  std::vector<std::string> m_inputs;
  std::FILE* m_file = nullptr;
};
