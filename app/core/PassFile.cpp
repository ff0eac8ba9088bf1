#include "PassFile.h"

#include "NumberText.h"
#include "TextFile.h"

#include <cmath>
#include <cstring>

namespace {
// One number by the scanf "%f" rule (leading blanks skipped); false when none
// is there or it is not finite.
bool ScanNumber(const char*& p, float& out) {
  float v = 0;
  int used = 0;
  if (std::sscanf(p, "%f%n", &v, &used) != 1 || !std::isfinite(v)) return false;
  out = v;
  p += used;
  return true;
}

bool Literal(const char*& p, const char* text) {
  const std::size_t n = std::strlen(text);
  if (std::strncmp(p, text, n) != 0) return false;
  p += n;
  return true;
}
}  // namespace

int ParsePassLine(const char* line, float values[12]) {
  // The "%f" rule read in the C locale, whatever locale a caller set. (strtof
  // reads some texts differently: scanf takes "1e," as the number 1 and the
  // ',' after it, strtof leaves the 'e'.)
  const CClassicNumberScope classic;
  const char* p = line;
  if (!Literal(p, "Left:")) return 0;
  for (int i = 0; i < 12; ++i) {
    if (i == 6 && !Literal(p, "Right:")) return i;
    if (!ScanNumber(p, values[i])) return i;
    if (i < 11 && !Literal(p, ",")) return i + 1;
  }
  return 12;
}

PassReadResult ReadPassStream(std::FILE* file, PoseList& left, PoseList& right,
                              std::size_t maxLines) {
  const std::size_t start = left.size();
  const std::size_t lines =
      ForEachPassLine(file, maxLines, [&](std::size_t, const char*, const float* values, int) {
        Pose l, r;
        for (int j = 0; j < 6; ++j) {
          l[j] = values[j];
          r[j] = values[6 + j];
        }
        left.push_back(l);
        right.push_back(r);
      });
  if (lines > maxLines) {
    left.resize(start);
    right.resize(start);
    left.shrink_to_fit();
    right.shrink_to_fit();
    return PassReadResult::kTooLong;
  }
  return PassReadResult::kRead;
}

PassReadResult ReadPassFile(const std::string& path, PoseList& left, PoseList& right,
                            std::string* why) {
  std::FILE* file = OpenRegularFile(path, "r", why);
  if (file == nullptr) return PassReadResult::kCannotOpen;
  const PassReadResult result = ReadPassStream(file, left, right);
  std::fclose(file);
  return result;
}
