#include "ObstacleFile.h"

#include "NumberText.h"
#include "TextFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Read in blocks of this size; a line may be at most this long.
constexpr std::size_t kBlock = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

enum class LineResult { kPoint, kEmpty, kMalformed, kNotFinite };

// One number: an optional '+' (exporters write it), then what strtod reads,
// without its leading blanks and hexadecimal forms.
bool ParseNumber(const char*& p, const char* end, double& value, bool& finite) {
  const char* begin = p;
  if (begin < end && *begin == '+' && begin + 1 < end && begin[1] != '-' && begin[1] != '+') ++begin;
  const std::from_chars_result r = std::from_chars(begin, end, value);
  if (r.ptr == begin) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is infinite; too small is a tiny or zero value strtod gives.
    const std::string text(begin, r.ptr);
    value = ParseDoubleC(text.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return false;
  }
  finite = std::isfinite(value);
  p = r.ptr;
  return true;
}

LineResult ParseLine(const char* p, const char* end, double xyz[3]) {
  p = SkipBlanks(p, end);
  if (p == end || *p == '#') return LineResult::kEmpty;
  bool allFinite = true;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      // Blanks, or one comma with blanks around it if any.
      const char* q = SkipBlanks(p, end);
      if (q < end && *q == ',') {
        q = SkipBlanks(q + 1, end);
      } else if (q == p) {
        return LineResult::kMalformed;
      }
      p = q;
    }
    bool finite = true;
    if (!ParseNumber(p, end, xyz[k], finite)) return LineResult::kMalformed;
    allFinite = allFinite && finite;
  }
  p = SkipBlanks(p, end);
  if (p < end && *p != '#') return LineResult::kMalformed;
  return allFinite ? LineResult::kPoint : LineResult::kNotFinite;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Load(const std::string& path, CObstaclePoints& points, std::string& error, std::string* openWhy) {
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(path, "rb", &why));
  if (!file) {
    error = path + ": " + why;
    if (openWhy != nullptr) *openWhy = why;
    return false;
  }
  bool atStart = true;
  std::vector<char> buffer(2 * kBlock);
  std::size_t held = 0;  // bytes of the unfinished line at the front of buffer
  std::size_t lineNumber = 0;
  const auto fail = [&](const char* what) {
    error = path + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + held, 1, kBlock, file.get());
    if (got == 0 && std::ferror(file.get())) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    const bool atEnd = got == 0;
    const char* p = buffer.data();
    if (atStart && held + got >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    atStart = false;
    const char* end = buffer.data() + held + got;
    for (;;) {
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // The last line of the file may have no line end.
      if (newline == nullptr && !(atEnd && p < end)) break;
      const char* lineEnd = newline != nullptr ? newline : end;
      ++lineNumber;
      double xyz[3];
      switch (ParseLine(p, lineEnd, xyz)) {
        case LineResult::kPoint:
          points.Append(xyz[0], xyz[1], xyz[2]);
          break;
        case LineResult::kEmpty:
          break;
        case LineResult::kMalformed:
          return fail("expected three numbers");
        case LineResult::kNotFinite:
          return fail("not a finite number");
      }
      p = newline != nullptr ? newline + 1 : end;
    }
    if (atEnd) return true;
    held = static_cast<std::size_t>(end - p);
    if (held >= kBlock) {
      ++lineNumber;
      return fail("line too long");
    }
    std::memmove(buffer.data(), p, held);
  }
}

}  // namespace

bool LoadObstacleFile(const std::string& path, CObstaclePoints& points, std::string& error,
                      std::string* openWhy) {
  points.Clear();
  error.clear();
  if (openWhy != nullptr) openWhy->clear();
  bool loaded = false;
  try {
    loaded = Load(path, points, error, openWhy);
    if (loaded) points.BuildIndex();
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    loaded = false;
  }
  if (!loaded) points.Clear();
  return loaded;
}
