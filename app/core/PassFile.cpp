#include "PassFile.h"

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
  const char* p = line;
  if (!Literal(p, "Left:")) return 0;
  for (int i = 0; i < 12; ++i) {
    if (i == 6 && !Literal(p, "Right:")) return i;
    if (!ScanNumber(p, values[i])) return i;
    if (i < 11 && !Literal(p, ",")) return i + 1;
  }
  return 12;
}

void ReadPassStream(std::FILE* file, PoseList& left, PoseList& right) {
  char buffer[256];
  float values[12] = {};
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    ParsePassLine(buffer, values);
    Pose l, r;
    for (int j = 0; j < 6; ++j) {
      l[j] = values[j];
      r[j] = values[6 + j];
    }
    left.push_back(l);
    right.push_back(r);
  }
}

bool ReadPassFile(const std::string& path, PoseList& left, PoseList& right) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  ReadPassStream(file, left, right);
  std::fclose(file);
  return true;
}
