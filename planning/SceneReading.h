#pragma once

// What the scene readers (ObstacleFile, PlyFile, PcdFile, MeshFile) share: reading a file in
// blocks, line by line or byte by byte, and one number of a text line.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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
  std::unique_ptr<char[]> m_buffer;  // two blocks, not cleared: only what was read is looked at
  std::size_t m_begin = 0, m_end = 0;
  bool m_eof = false;
  std::string m_failure;
};

// The binary readers' numbers and the readers' messages.
namespace scene {

enum class Kind { kInt, kUint, kFloat };

struct ValueType {
  Kind kind = Kind::kFloat;
  int size = 4;
};

// A PLY property type by its name or alias ("uchar" or "uint8", ...); false for none.
inline bool PlyType(std::string_view name, ValueType& t) {
  static const struct {
    const char* name;
    const char* alias;
    ValueType type;
  } kTypes[] = {
      {"char", "int8", {Kind::kInt, 1}},     {"uchar", "uint8", {Kind::kUint, 1}},
      {"short", "int16", {Kind::kInt, 2}},   {"ushort", "uint16", {Kind::kUint, 2}},
      {"int", "int32", {Kind::kInt, 4}},     {"uint", "uint32", {Kind::kUint, 4}},
      {"float", "float32", {Kind::kFloat, 4}}, {"double", "float64", {Kind::kFloat, 8}},
  };
  for (const auto& k : kTypes) {
    if (name == k.name || name == k.alias) {
      t = k.type;
      return true;
    }
  }
  return false;
}

// A number of the file's binary data: sizes 1, 2, 4 or 8 (floats 4 or 8).
inline double Decode(const unsigned char* p, ValueType t, bool bigEndian) {
  unsigned char b[8];
  for (int i = 0; i < t.size; ++i) b[i] = bigEndian ? p[t.size - 1 - i] : p[i];
  switch (t.kind) {
    case Kind::kFloat:
      if (t.size == 4) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
      } else {
        double d;
        std::memcpy(&d, b, 8);
        return d;
      }
    case Kind::kInt:
      switch (t.size) {
        case 1: return static_cast<std::int8_t>(b[0]);
        case 2: { std::int16_t v; std::memcpy(&v, b, 2); return v; }
        case 4: { std::int32_t v; std::memcpy(&v, b, 4); return v; }
        default: { std::int64_t v; std::memcpy(&v, b, 8); return static_cast<double>(v); }
      }
    case Kind::kUint:
      switch (t.size) {
        case 1: return b[0];
        case 2: { std::uint16_t v; std::memcpy(&v, b, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, b, 4); return v; }
        default: { std::uint64_t v; std::memcpy(&v, b, 8); return static_cast<double>(v); }
      }
  }
  return 0.0;
}

inline bool ParseCount(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// A whole token as one number; `finite` as ParseSceneNumber gives it.
inline bool ParseToken(std::string_view token, double& value, bool& finite) {
  const char* p = token.data();
  const char* end = p + token.size();
  return ParseSceneNumber(p, end, value, finite) && p == end;
}

inline bool IsBlankLine(std::string_view line) { return SceneTokens(line).empty(); }

// Reports the errors of one file: "file:line: what" and "file: what".
struct Errors {
  const std::string& path;
  std::string& error;
  bool At(std::size_t line, const std::string& what) const {
    error = path + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  bool File(const std::string& what) const {
    error = path + ": " + what;
    return false;
  }
  // What ended a header or text data early: a read error, a long line, or the file's end.
  bool Ended(const CSceneReader& reader, const std::string& what) const {
    if (!reader.Failure().empty()) return File(reader.Failure());
    if (reader.m_tooLong) return At(reader.m_line, "line too long");
    return At(reader.m_line, what);
  }
};

inline std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace scene
