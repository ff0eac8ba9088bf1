/*
 * Turns planned joint motions into pass files for the playback, and timed motions into CSV tables.
 * A one-arm motion is first widened to a two-arm path, so both kinds go through the same loop of
 * cutting, checking and writing. That loop checks each candidate in memory and touches the target
 * path only once a cut has no problems. The CSV writers share one template that differs only in
 * the number of joints and the header.
 */
#include "MotionPass.h"

#include "PassWriter.h"
#include "Trajectory.h"

#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The finest cut tried: the servo's way between lines this close is the straight segment to
// well within the model's rounding.
constexpr int kHalvings = 4;

}  // namespace

bool WriteDualMotionPassFile(const std::string& path, const DualJointPath& motion, const PassCheckOptions& check,
                             WriteFailure* failure, const std::vector<std::string>& inputs, std::size_t* lines) {
  const double degree = std::acos(-1.0) / 180.0;
  std::string firstFinding;
  for (int halving = 0; halving <= kHalvings; ++halving) {
    // The steps tried are 1, 0.5, 0.25, 0.125 and 0.0625 degrees, coarsest first, so the accepted
    // file has the fewest lines of the cuts that pass. Each round cuts the original motion again,
    // not the previous round's result.
    const DualJointPath dense = DensifyJointPath(motion, degree / (1 << halving));
    std::vector<JointVector> left(dense.size()), right(dense.size());
    for (std::size_t i = 0; i < dense.size(); ++i) {
      std::copy(dense[i].begin(), dense[i].begin() + 6, left[i].begin());
      std::copy(dense[i].begin() + 6, dense[i].end(), right[i].begin());
    }
    std::string text;
    for (std::size_t i = 0; i < dense.size(); ++i) text += PassLine(left[i], right[i]);
    // The stream reads straight from text's buffer, so text must stay unchanged and alive until
    // fclose.
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) {
      if (failure != nullptr) *failure = WriteFailure{"out of memory", 0};
      return false;
    }
    std::string finding;
    const PassCheckSummary summary = CheckPassStream(file, check, [&](const PassCheckFinding& f) {
      if (finding.empty()) finding = FormatPassCheckFinding(f);
    });
    std::fclose(file);
    if (summary.problems == 0) {
      // Set before the write is attempted, so the count describes a file only when the function
      // returns true.
      if (lines != nullptr) *lines = dense.size();
      return WritePassFile(path, left, right, failure, inputs);
    }
    // Keeps the finding of the coarsest cut that reported one; later rounds do not replace it.
    if (firstFinding.empty()) firstFinding = finding;
  }
  if (failure != nullptr) *failure = WriteFailure{"the playback's way along the motion is not clear: " + firstFinding, 0};
  return false;
}

bool WriteMotionPassFile(const std::string& path, bool leftArm, const JointPath& motion, const JointVector& other,
                         const PassCheckOptions& check, WriteFailure* failure, const std::vector<std::string>& inputs,
                         std::size_t* lines) {
  // One arm moves; the other holds `other` on every line.
  DualJointPath both(motion.size());
  // Offsets into the 12 joints of a node: for the right arm own is 6 and theirs is 0, so its joint
  // 2 (j = 1) lands at index 7.
  const int own = leftArm ? 0 : 6, theirs = leftArm ? 6 : 0;
  for (std::size_t i = 0; i < motion.size(); ++i)
    for (int j = 0; j < 6; ++j) {
      both[i][own + j] = motion[i][j];
      both[i][theirs + j] = other[j];
    }
  return WriteDualMotionPassFile(path, both, check, failure, inputs, lines);
}

namespace {

template <std::size_t N>
bool WriteSamples(const std::string& path, const CTimedPath<N>& timed, double step, const char* header,
                  WriteFailure* failure, const std::vector<std::string>& inputs) {
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  std::FILE* f = file.File();
  std::fprintf(f, "%s\n", header);
  ForEachPathSample<N>(timed, step, [f](double t, const double* q, const double* v) {
    // With N = 6 a row has 13 values: time at 0, angles at 1 to 6, speeds at 7 to 12. The header
    // passed in must list its columns in this order.
    double row[2 * N + 1];
    row[0] = t;
    for (std::size_t j = 0; j < N; ++j) {
      row[1 + j] = q[j];
      row[1 + N + j] = v[j];
    }
    WriteCsvRow(f, row, 2 * N + 1);
    return !std::ferror(f);
  });
  // The stream's error flag stays set, so this one test also covers the header and earlier rows.
  if (std::ferror(f)) {
    // Saved before Discard, whose own calls could change errno; EIO stands in when errno is zero.
    const int err = errno;
    file.Discard();
    if (failure != nullptr) *failure = WriteFailure{std::strerror(err != 0 ? err : EIO), err != 0 ? err : EIO};
    return false;
  }
  return file.Commit(failure);
}

}  // namespace

bool WriteTrajectorySamples(const std::string& path, const CTimedJointPath& timed, double step,
                            WriteFailure* failure, const std::vector<std::string>& inputs) {
  return WriteSamples<6>(path, timed, step, "t,A1,A2,A3,A4,A5,A6,V1,V2,V3,V4,V5,V6", failure, inputs);
}

bool WriteTrajectorySamples(const std::string& path, const CTimedDualPath& timed, double step,
                            WriteFailure* failure, const std::vector<std::string>& inputs) {
  return WriteSamples<12>(path, timed, step,
                          "t,L1,L2,L3,L4,L5,L6,R1,R2,R3,R4,R5,R6,VL1,VL2,VL3,VL4,VL5,VL6,VR1,VR2,VR3,VR4,VR5,VR6",
                          failure, inputs);
}
