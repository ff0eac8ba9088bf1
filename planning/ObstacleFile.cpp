/*
 * Turns a scene file into obstacle points, or into one line of error text. LoadObstacleFile resets
 * its outputs, checks the mesh spacing and calls Load, which opens the file and picks a reader by
 * extension: the line reader here for text, separate ones for PCD, PLY and meshes. The readers
 * share one open handle, so its position matters when one follows another. The index is built only
 * once reading has succeeded.
 */
#include "ObstacleFile.h"

#include "MeshFile.h"
#include "PcdFile.h"
#include "PlyFile.h"
#include "SceneReading.h"
#include "TextFile.h"

#include <cctype>
#include <cerrno>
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

// Counting '\r' as a blank lets lines that end in CR LF parse like those that end in LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

enum class LineResult { kPoint, kEmpty, kMalformed, kNotFinite };

// On kMalformed some of xyz may be unset, so the caller uses it only on kPoint.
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
        // Numbers that touch, with neither blank nor comma between them, are rejected.
        return LineResult::kMalformed;
      }
      p = q;
    }
    bool finite = true;
    if (!ParseSceneNumber(p, end, xyz[k], finite)) return LineResult::kMalformed;
    // Parsing goes on after a non-finite number, so a line that also has a syntax error is
    // reported as malformed.
    allFinite = allFinite && finite;
  }
  p = SkipBlanks(p, end);
  if (p < end && *p != '#') return LineResult::kMalformed;
  return allFinite ? LineResult::kPoint : LineResult::kNotFinite;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool LoadText(std::unique_ptr<std::FILE, FileCloser>& file, const std::string& path, CObstaclePoints& points,
              std::string& error) {
  bool atStart = true;
  // Fewer than kBlock bytes are held when a read starts, so a whole block always fits behind them.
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
    // If a block ends in "1 2" and the next begins " 3\n", 3 bytes are held, the next read lands
    // at offset 3 and the line is parsed whole.
    held = static_cast<std::size_t>(end - p);
    if (held >= kBlock) {
      // Only finished lines have been counted, so the overlong one needs its own step to be named
      // correctly.
      ++lineNumber;
      return fail("line too long");
    }
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer.data(), p, held);
  }
}

// The extension of the file's name, lower case, without the dot.
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.d/scene" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool Load(const std::string& path, CObstaclePoints& points, std::string& error, std::string* openWhy,
          double meshSpacing) {
  std::string why;
  std::unique_ptr<std::FILE, FileCloser> file(OpenRegularFile(path, "rb", &why));
  if (!file) {
    error = path + ": " + why;
    if (openWhy != nullptr) *openWhy = why;
    return false;
  }
  const std::string ext = Extension(path);
  const bool mesh = ext == "stl" || ext == "obj" || ext == "off";
  if (!mesh && ext != "ply" && ext != "pcd") return LoadText(file, path, points, error);
  // Peeks at one byte so that an empty file never reaches the format readers; ungetc puts it back.
  const int first = std::fgetc(file.get());
  if (first == EOF) {
    if (!std::ferror(file.get())) return true;  // no bytes: an empty scene, as an empty text file
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ungetc(first, file.get());
  if (ext == "pcd") return LoadPcdCloud(file.get(), path, points, error);
  if (ext == "ply") {
    bool isMesh = false;
    const bool read = LoadPlyCloud(file.get(), path, points, error, isMesh);
    // For a mesh the cloud reader's result is ignored, and the same handle is read again from the
    // start.
    if (!isMesh) return read;
    std::rewind(file.get());
  }
  return LoadMeshFile(file.get(), path, ext, meshSpacing, points, error);
}

}  // namespace

bool ValidMeshSpacing(double mm) { return std::isfinite(mm) && mm >= kMinMeshSpacing && mm <= kMaxMeshSpacing; }

bool LoadObstacleFile(const std::string& path, CObstaclePoints& points, std::string& error,
                      std::string* openWhy, double meshSpacing) {
  points.Clear();
  error.clear();
  if (openWhy != nullptr) openWhy->clear();
  if (!ValidMeshSpacing(meshSpacing)) {
    error = path + ": the mesh spacing must be from 0.5 to 100 mm";
    return false;
  }
  bool loaded = false;
  try {
    loaded = Load(path, points, error, openWhy, meshSpacing);
    // Indexing allocates too, so it stays inside the try: running out of memory here fails the
    // load.
    if (loaded) points.BuildIndex();
  } catch (const std::bad_alloc&) {
    error = path + ": out of memory";
    loaded = false;
  }
  // Drops points read before the failure, such as those of the lines above a malformed one.
  if (!loaded) points.Clear();
  return loaded;
}
