/*
 * Samples the simulation's state into fixed-width rows and writes them as CSV, either live from
 * the step observer or later from a flat array. A recorder registers itself with the simulation
 * when attached; each observed step that falls on its interval is captured once, then kept in
 * memory, written to the stream, or both. The column names, the capture indices and the row stride
 * must agree, so a column change touches all three.
 */
#include "Trajectory.h"

#include "ForwardKinematics.h"
#include "KelvaraSim.h"
#include "NumberText.h"

#include <cerrno>
#include <cstring>

const char* const kTrajectoryColumnNames[kTrajectoryColumns] = {
    "t",   "L1",  "L2",  "L3",  "L4",  "L5",  "L6",  "R1",  "R2",  "R3",  "R4",
    "R5",  "R6",  "TL1", "TL2", "TL3", "TL4", "TL5", "TL6", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "HLX", "HLY", "HLZ", "HRX", "HRY", "HRZ"};

std::string TrajectoryHeader() {
  std::string header;
  for (int c = 0; c < kTrajectoryColumns; ++c) {
    if (c > 0) header += ',';
    header += kTrajectoryColumnNames[c];
  }
  return header;
}

void WriteCsvRow(std::FILE* file, const double* values, std::size_t count) {
  std::string line;
  // Nine significant digits need at most 16 characters, as in -1.23456789e-300, plus a separator;
  // 31 columns reserve 527.
  line.reserve(count * 17);
  for (std::size_t c = 0; c < count; ++c) {
    if (c > 0) line += ',';
    AppendNumber(line, values[c]);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file);
}

void WriteTrajectoryRow(std::FILE* file, const double row[kTrajectoryColumns]) {
  WriteCsvRow(file, row, kTrajectoryColumns);
}

bool WriteTrajectoryFile(const std::string& path, const std::vector<double>& rows, WriteFailure* failure,
                         const std::vector<std::string>& inputs) {
  // An empty array passes and gives a file with only the header.
  if (rows.size() % kTrajectoryColumns != 0) {
    if (failure != nullptr) *failure = WriteFailure{"a row without all its columns", 0};
    return false;
  }
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  // Cleared so that a stale code is not reported as the reason for a failed write.
  errno = 0;
  std::fprintf(file.File(), "%s\n", TrajectoryHeader().c_str());
  for (std::size_t r = 0; r < rows.size() && !std::ferror(file.File()); r += kTrajectoryColumns)
    WriteTrajectoryRow(file.File(), rows.data() + r);
  if (std::ferror(file.File())) {
    // The reason is the failed write's; the target stays as it was.
    const int err = errno != 0 ? errno : EIO;
    file.Discard();
    if (failure != nullptr) *failure = WriteFailure{std::strerror(err), err};
    return false;
  }
  return file.Commit(failure);
}

void CaptureTrajectoryRow(double row[kTrajectoryColumns]) {
  float qL[6], qR[6], handL[6], handR[6];
  row[0] = CKelvaraSim::m_SimTime;
  for (int j = 0; j < 6; ++j) {
    // For j = 2 the slots are 3 (L3), 9 (R3), 15 (TL3) and 21 (TR3), matching the header's order.
    row[1 + j] = CKelvaraSim::m_JointAngleL[j];
    row[7 + j] = CKelvaraSim::m_JointAngleR[j];
    row[13 + j] = CKelvaraSim::m_TargetAngleL[j];
    row[19 + j] = CKelvaraSim::m_TargetAngleR[j];
    qL[j] = static_cast<float>(row[1 + j]);
    qR[j] = static_cast<float>(row[7 + j]);
  }
  HandPoseInRobotFrame(true, qL, handL);
  HandPoseInRobotFrame(false, qR, handR);
  for (int k = 0; k < 3; ++k) {
    row[25 + k] = handL[k];
    row[28 + k] = handR[k];
  }
}

// An interval of 0 becomes 1, because OnStep divides by it.
CTrajectoryRecorder::CTrajectoryRecorder(std::uint64_t every, std::FILE* file, bool keep)
    : m_every(every > 0 ? every : 1), m_file(file), m_keep(keep) {
  if (m_file != nullptr) {
    // Whole rows reach the file as they are made.
    std::setvbuf(m_file, nullptr, _IOLBF, 1 << 16);
    if (std::fprintf(m_file, "%s\n", TrajectoryHeader().c_str()) < 0) {
      m_writeFailed = true;
      m_writeError = errno;
    }
  }
}

CTrajectoryRecorder::~CTrajectoryRecorder() { Detach(); }

void CTrajectoryRecorder::Attach() {
  // The simulation holds this raw pointer, so the recorder must stay in place until Detach.
  CKelvaraSim::SetStepObserver(&CTrajectoryRecorder::OnStep, this);
  m_attached = true;
}

void CTrajectoryRecorder::Detach() {
  // Without this test, destroying a recorder that was never attached would clear another one's
  // observer.
  if (!m_attached) return;
  CKelvaraSim::SetStepObserver(nullptr, nullptr);
  m_attached = false;
}

void CTrajectoryRecorder::OnStep(void* self) {
  auto& r = *static_cast<CTrajectoryRecorder*>(self);
  // With an interval of 10, steps 10, 20, 30 are recorded.
  if (CKelvaraSim::m_StepCount % r.m_every != 0) return;
  double row[kTrajectoryColumns];
  CaptureTrajectoryRow(row);
  if (r.m_keep) r.m_rows.insert(r.m_rows.end(), row, row + kTrajectoryColumns);
  // After the first write error the stream is left alone and that error code stays, while rows are
  // still kept in memory if asked for.
  if (r.m_file != nullptr && !r.m_writeFailed) {
    errno = 0;
    WriteTrajectoryRow(r.m_file, row);
    if (std::ferror(r.m_file)) {
      r.m_writeFailed = true;
      r.m_writeError = errno != 0 ? errno : EIO;
    }
  }
}
