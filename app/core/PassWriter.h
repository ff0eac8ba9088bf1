#pragma once

#include "AtomicFile.h"

#include <array>
#include <string>
#include <vector>

// A value a pass line can hold: the playback reads single-precision numbers,
// so a value must be finite and within the float range.
bool PassValueFits(double value);

// Writes a dual-arm pass file that the pass playback reads: one line
//   Left:q1,...,q6,Right:q1,...,q6
// per row, left[i] and right[i] (radians, "%.9g"). The file is written with
// CAtomicFile: whole or not at all, by its target rules (`inputs`: the files
// of the same command that it must not replace). Refused as well: rows of
// both arms that differ in number, and a value PassValueFits refuses. On
// failure `path` keeps what it held and `failure` (when given) says why.
bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::vector<std::array<double, 6>>& right, WriteFailure* failure = nullptr,
                   const std::vector<std::string>& inputs = {});
// One line of a pass file as WritePassFile writes it, line end included.
std::string PassLine(const std::array<double, 6>& left, const std::array<double, 6>& right);
// The same with the right arm at `right` on every line.
bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::array<double, 6>& right, WriteFailure* failure = nullptr,
                   const std::vector<std::string>& inputs = {});
