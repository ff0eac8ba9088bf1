/*
 * Turns the two arms' joint rows into pass-file text, refusing bad input before the target is
 * opened. Row counts are compared first, then every value is tested, and only then does the atomic
 * file open, take one line per row and commit. The fixed-right-arm overload repeats its single
 * pose for every left row and goes through the same checks. No rows at all is valid input and
 * commits a file without lines.
 */
#include "PassWriter.h"

#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

bool Refuse(WriteFailure* failure, const std::string& reason) {
  if (failure != nullptr) *failure = WriteFailure{reason, 0};
  return false;
}

}  // namespace

// NaN fails this comparison as infinity does, so one test covers both; 1e39 is finite as a double
// but is refused too.
bool PassValueFits(double value) { return std::fabs(value) <= std::numeric_limits<float>::max(); }

bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::vector<std::array<double, 6>>& right, WriteFailure* failure,
                   const std::vector<std::string>& inputs) {
  if (left.size() != right.size())
    return Refuse(failure, std::to_string(left.size()) + " left rows but " + std::to_string(right.size()) +
                               " right rows");
  for (std::size_t i = 0; i < left.size(); ++i)
    for (int j = 0; j < 12; ++j)
      if (!PassValueFits(j < 6 ? left[i][j] : right[i][j - 6]))
        return Refuse(failure, "row " + std::to_string(i + 1) + ": a value beyond single precision (or not finite)");
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::string line = PassLine(left[i], right[i]);
    if (std::fwrite(line.data(), 1, line.size(), file.File()) != line.size()) {
      // errno is saved first, since discarding the file may overwrite it.
      const int err = errno;
      file.Discard();
      if (failure != nullptr) *failure = WriteFailure{std::strerror(err), err};
      return false;
    }
  }
  return file.Commit(failure);
}

std::string PassLine(const std::array<double, 6>& l, const std::array<double, 6>& r) {
  std::string line = "Left:";
  for (int j = 0; j < 12; ++j) {
    // The comma belongs to the sixth value: the reader wants it before "Right:" and takes a number
    // straight after the colon.
    if (j == 6) line += ",Right:";
    else if (j > 0) line += ',';
    AppendNumber(line, j < 6 ? l[j] : r[j - 6]);
  }
  line += '\n';
  return line;
}

bool WritePassFile(const std::string& path, const std::vector<std::array<double, 6>>& left,
                   const std::array<double, 6>& right, WriteFailure* failure,
                   const std::vector<std::string>& inputs) {
  return WritePassFile(path, left, std::vector<std::array<double, 6>>(left.size(), right), failure, inputs);
}
