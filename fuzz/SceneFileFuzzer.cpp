// The point-cloud readers of scene files: the first byte picks PLY (even) or PCD (odd), the rest
// is the file.
#include "FuzzCheck.h"
#include "PcdFile.h"
#include "PlyFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no format to pick, and size - 1 would wrap around to a huge
  // length.
  if (size == 0) return 0;
  const bool ply = data[0] % 2 == 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data + 1), size - 1, "rb");
  if (file == nullptr) return 0;
  const std::string name = ply ? "scene.ply" : "scene.pcd";
  CObstaclePoints points;
  std::string error;
  bool isMesh = false;
  // Only the PLY reader is given isMesh, so a failed PCD read always goes through the error checks
  // below.
  const bool read = ply ? LoadPlyCloud(file, name, points, error, isMesh) : LoadPcdCloud(file, name, points, error);
  std::fclose(file);
  if (read) {
    for (std::size_t i = 0; i < points.Size(); ++i)
      FuzzCheck(std::isfinite(points.m_x[i]) && std::isfinite(points.m_y[i]) && std::isfinite(points.m_z[i]),
                "points are finite");
  } else if (!isMesh) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    FuzzCheck(error.rfind(name, 0) == 0, "an error names the file");
    FuzzCheck(error.find('\n') == std::string::npos, "an error is one line");
  }
  return 0;
}
