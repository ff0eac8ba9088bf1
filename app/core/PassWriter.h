#pragma once

#include <array>
#include <string>
#include <vector>

// Writes a dual-arm pass file that the pass playback reads: one line
//   Left:q1,...,q6,Right:q1,...,q6
// per left waypoint (radians, "%.9g"), the right arm at `right` throughout.
// The file appears whole or not at all: the lines go to a temporary file in
// the same directory, which is then renamed over `path`. On failure nothing
// is left behind, `path` keeps what it held, and `why` (when given) says why.
bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::array<double, 6>& right, std::string* why = nullptr);
