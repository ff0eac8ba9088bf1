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

bool WriteMotionPassFile(const std::string& path, bool leftArm, const JointPath& motion, const JointVector& other,
                         const PassCheckOptions& check, WriteFailure* failure, const std::vector<std::string>& inputs,
                         std::size_t* lines) {
  const double degree = std::acos(-1.0) / 180.0;
  std::string firstFinding;
  for (int halving = 0; halving <= kHalvings; ++halving) {
    const JointPath dense = DensifyJointPath(motion, degree / (1 << halving));
    const std::vector<JointVector> held(dense.size(), other);
    const std::vector<JointVector>& left = leftArm ? dense : held;
    const std::vector<JointVector>& right = leftArm ? held : dense;
    std::string text;
    for (std::size_t i = 0; i < dense.size(); ++i) text += PassLine(left[i], right[i]);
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
      if (lines != nullptr) *lines = dense.size();
      return WritePassFile(path, left, right, failure, inputs);
    }
    if (firstFinding.empty()) firstFinding = finding;
  }
  if (failure != nullptr) *failure = WriteFailure{"the playback's way along the motion is not clear: " + firstFinding, 0};
  return false;
}

bool WriteTrajectorySamples(const std::string& path, const CTimedJointPath& timed, double step,
                            WriteFailure* failure, const std::vector<std::string>& inputs) {
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  std::FILE* f = file.File();
  std::fprintf(f, "t,A1,A2,A3,A4,A5,A6,V1,V2,V3,V4,V5,V6\n");
  ForEachTrajectorySample(timed, step, [f](double t, const double q[6], const double v[6]) {
    const double row[13] = {t, q[0], q[1], q[2], q[3], q[4], q[5], v[0], v[1], v[2], v[3], v[4], v[5]};
    WriteCsvRow(f, row, 13);
    return !std::ferror(f);
  });
  if (std::ferror(f)) {
    const int err = errno;
    file.Discard();
    if (failure != nullptr) *failure = WriteFailure{std::strerror(err != 0 ? err : EIO), err != 0 ? err : EIO};
    return false;
  }
  return file.Commit(failure);
}
