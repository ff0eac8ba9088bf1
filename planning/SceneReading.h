#pragma once

// What the scene readers (ObstacleFile, PointCloudFile, MeshFile) share: reading a file in
// blocks, line by line or byte by byte, and one number of a text line.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One number at p: an optional '+' (exporters write it), then what strtod reads, without its
// leading blanks and hexadecimal forms. `finite` is false for "nan", "inf" and a value too large
// for a double (read as infinite); a value too small is the tiny or zero value strtod gives.
bool ParseSceneNumber(const char*& p, const char* end, double& value, bool& finite);

// Splits a header or data line at blanks and tabs.
std::vector<std::string_view> SceneTokens(std::string_view line);

// A file read in blocks of a mebibyte: lines (a line may be at most that long) and, after a
// header, raw bytes, from the same position.
class CSceneReader {
 public:
  static constexpr std::size_t kBlock = 1 << 20;
  explicit CSceneReader(std::FILE* file);

  // The next line without its "\n" or "\r\n"; false at the end of the file, on a read error
  // (Failure) or for a line longer than a block (m_tooLong). m_line counts the lines read.
  bool Line(std::string_view& line);
  // Copies up to n bytes to out; how many there were.
  std::size_t Bytes(void* out, std::size_t n);
  // True when no byte is left (or the file cannot be read further).
  bool AtEnd();
  // The system's reason of a read error; empty when none happened.
  const std::string& Failure() const { return m_failure; }

  std::size_t m_line = 0;
  bool m_tooLong = false;

 private:
  bool Fill();  // reads more behind what is held; false when nothing more came
  std::FILE* m_file;
  std::vector<char> m_buffer;
  std::size_t m_begin = 0, m_end = 0;
  bool m_eof = false;
  std::string m_failure;
};
