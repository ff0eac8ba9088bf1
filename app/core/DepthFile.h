#pragma once

#include "AtomicFile.h"
#include "DepthCamera.h"

#include <string>
#include <string_view>
#include <vector>

// depth1.txt, what the head's camera saw: a header line, then one line per image row of the
// row's depths (mm along the optical axis, 0 for no return), separated by blanks. The header
// names the format, the image's size, the intrinsics, the camera's point and tilt and the posture
// of both arms (arm convention, rad) at the capture:
//   # kelvara-depth 1 width 640 height 480 fx 577.3 fy 577.3 cx 319.5 cy 239.5 camera 100 0 1500
//     tilt 35 left A1 ... A6 right A1 ... A6
// (one line). numpy.loadtxt reads the rows as an array, skipping the header as a comment; blank
// lines and other lines starting with '#' are skipped here too.
struct DepthFrame {
  DepthCamera camera;
  double left[6] = {}, right[6] = {};
  std::vector<float> depth;  // camera.height rows of camera.width
};

// The header line, without its line end.
std::string DepthFileHeader(const DepthFrame& frame);

// Writes the frame whole or not at all (depths rounded to whole mm), by the rules of AtomicFile.h.
bool WriteDepthFile(const std::string& path, const DepthFrame& frame, const std::vector<std::string>& inputs = {},
                    WriteFailure* failure = nullptr);

enum class DepthFileRead {
  kImage,       // `frame` holds the file's image
  kEmpty,       // nothing but blanks: no image
  kCannotOpen,  // missing, not a regular file or unreadable: `error` says why
  kMalformed,   // `error` says "depth1.txt:LINE: what" (or "depth1.txt: what")
};
DepthFileRead ReadDepthFile(const std::string& path, DepthFrame& frame, std::string& error);
// The same of the file's text, `path` naming it in the errors (kCannotOpen never).
DepthFileRead ParseDepthText(std::string_view text, const std::string& path, DepthFrame& frame, std::string& error);

// The depths as a 16-bit greyscale PNG in mm (what depth tools read). Depths beyond
// kDepthPngMostMm cannot be held: they are written as 0, and `beyond` (when given) receives how
// many there were. With `view`, an 8-bit picture for people instead: the nearest return white,
// the farthest dark grey, no return black.
inline constexpr double kDepthPngMostMm = 65535;
bool WriteDepthPng(const std::string& path, const DepthFrame& frame, const std::vector<std::string>& inputs = {},
                   WriteFailure* failure = nullptr, std::size_t* beyond = nullptr, bool view = false);
