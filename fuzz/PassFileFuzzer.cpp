// The dual-arm pass file: one line through ParsePassLine, the whole text
// through ReadPassStream and through the checker.
#include "FuzzCheck.h"
#include "PassCheck.h"
#include "PassFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {
// The pieces that a 256-byte line buffer cuts the text into: "\r\n" is one
// line end, a Ctrl-Z ends the text, a piece ends after a line end or after 255
// characters, the last one at the end of the text.
std::size_t Pieces(const std::uint8_t* data, std::size_t size) {
  std::size_t pieces = 0, length = 0;
  for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    const bool crlf = data[i] == '\r' && i + 1 < size && data[i + 1] == '\n';
    if (crlf) ++i;
    ++length;
    if (data[i] == '\n' || length == 255) {
      ++pieces;
      length = 0;
    }
  }
  return pieces + (length > 0 ? 1 : 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One line of any length, up to its first zero byte.
  const std::string line(reinterpret_cast<const char*>(data), size);
  constexpr float kUnset = 7.0f;
  float values[12];
  for (float& v : values) v = kUnset;
  const int parsed = ParsePassLine(line.c_str(), values);
  FuzzCheck(parsed >= 0 && parsed <= 12, "a line gives 0..12 numbers");
  for (int i = 0; i < 12; ++i) {
    FuzzCheck(std::isfinite(values[i]), "parsed values are finite");
    if (i >= parsed) FuzzCheck(values[i] == kUnset, "values after the stop keep what they held");
  }

  // The text as a file, zero bytes and overlong lines included.
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  PoseList left, right;
  ReadPassStream(file, left, right);
  std::fclose(file);
  FuzzCheck(left.size() == right.size(), "both lists have the same length");
  FuzzCheck(left.size() == Pieces(data, size), "one pose per piece read");
  for (std::size_t i = 0; i < left.size(); ++i) {
    for (int j = 0; j < 6; ++j)
      FuzzCheck(std::isfinite(left[i][j]) && std::isfinite(right[i][j]), "poses are finite");
  }

  // The checker reads the same pieces and reports in line order; a coarse
  // sampling keeps each input quick while still walking every motion.
  file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  PassCheckOptions options;
  options.resolutionDeg = 30;
  std::size_t findings = 0, lastLine = 1;
  const PassCheckSummary summary = CheckPassStream(file, options, [&](const PassCheckFinding& f) {
    FuzzCheck(f.line >= lastLine && f.line <= left.size(), "findings in line order");
    FuzzCheck(f.fromLine == 0 || f.fromLine + 1 == f.line, "a motion comes from the line before");
    FuzzCheck(f.along > 0 && f.along <= 1, "a sample lies on the motion");
    FuzzCheck(f.kind != PassCheckKind::kMalformed || (f.value >= 1 && f.value <= 12),
              "malformed from one of the twelve values");
    FuzzCheck(!FormatPassCheckFinding(f).empty(), "every finding has its line");
    lastLine = f.line;
    ++findings;
  });
  std::fclose(file);
  FuzzCheck(summary.lines == left.size(), "one checked line per pose");
  FuzzCheck(summary.problems == findings, "every problem reported once");
  return 0;
}
