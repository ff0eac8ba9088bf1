// depth1.txt as Start reads it: the text through the parser, an image through Start's grid.
#include "DepthFile.h"
#include "FuzzCheck.h"
#include "ObstacleCloud.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Each input starts with a fresh frame and error, and only one that parses as an image goes on to
// the grid and header checks; malformed text ends after its error message is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  DepthFrame frame;
  std::string error;
  const DepthFileRead read = ParseDepthText(text, "depth1.txt", frame, error);
  FuzzCheck(read != DepthFileRead::kCannotOpen, "text is never unopenable");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  if (read == DepthFileRead::kMalformed) FuzzCheck(error.rfind("depth1.txt:", 0) == 0, "an error names the file");
  if (read != DepthFileRead::kImage) return 0;

  const DepthCamera& camera = frame.camera;
  FuzzCheck(camera.width >= 1 && camera.width <= 4096 && camera.height >= 1 && camera.height <= 4096,
            "the image's size is bounded");
  // At the largest size allowed above, 4096 by 4096, this is 16,777,216 depths.
  FuzzCheck(frame.depth.size() == static_cast<std::size_t>(camera.width) * camera.height, "one depth a pixel");
  for (float d : frame.depth) FuzzCheck(std::isfinite(d) && d >= 0, "depths are finite and not negative");
  // A NaN focal length fails the > 0 test too; cx and cy may be zero or negative, so they need
  // only be finite.
  FuzzCheck(camera.fx > 0 && camera.fy > 0 && std::isfinite(camera.cx) && std::isfinite(camera.cy),
            "intrinsics are usable");

  ObstacleGrid grid;
  CountDepthGrid(frame, grid);
  std::size_t counted = 0;
  for (const auto& plane : grid.count)
    for (const auto& column : plane)
      for (int n : column) counted += static_cast<std::size_t>(n);
  // An upper bound, not an equality: pixels that land in no cell are allowed.
  FuzzCheck(counted <= frame.depth.size(), "a pixel is counted once at most");
  std::vector<SimObject> cubes;
  AppendGridCubes(grid, cubes);
  FuzzCheck(cubes.size() <= static_cast<std::size_t>(kGridA) * kGridB * kGridC, "a cube a cell at most");

  // The header written back reads as the same camera (the rows it lacks are then reported, the
  // header's fields kept).
  DepthFrame parsed;
  std::string headerError;
  ParseDepthText(DepthFileHeader(frame) + "\n", "depth1.txt", parsed, headerError);
  // The comparison is exact, so the header must write its numbers with enough digits to read back
  // unchanged.
  FuzzCheck(parsed.camera.width == camera.width && parsed.camera.height == camera.height &&
                parsed.camera.fx == camera.fx && parsed.camera.cy == camera.cy &&
                parsed.camera.position == camera.position && parsed.camera.tiltDeg == camera.tiltDeg &&
                parsed.left[5] == frame.left[5] && parsed.right[0] == frame.right[0],
            "the header round-trips");
  return 0;
}
