#pragma once

#include "AtomicFile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A run's trajectory: one row after every K-th world step with the simulated
// time (s), the joint readings of both arms, their targets (radians, arm
// convention, as the servo publishes them) and both hand points (mm, robot
// frame, as the information boxes compute them).
inline constexpr int kTrajectoryColumns = 31;
extern const char* const kTrajectoryColumnNames[kTrajectoryColumns];

// The CSV header line, without its line end: "t,L1,...,HRZ".
std::string TrajectoryHeader();
// One row of `count` values as a CSV line: "%.9g" in the C locale's format,
// comma-separated, "\n" at the end. Every CSV the program writes is made of these.
void WriteCsvRow(std::FILE* file, const double* values, std::size_t count);
// A trajectory row as a CSV line.
void WriteTrajectoryRow(std::FILE* file, const double row[kTrajectoryColumns]);
// Writes a whole record with CAtomicFile (whole or not at all, by its target
// rules; `inputs`: the files of the run that it must not replace): the header, then `rows`, kTrajectoryColumns values each (a last
// partial row is refused). On failure `path` keeps what it held and
// `failure` (when given) says why.
bool WriteTrajectoryFile(const std::string& path, const std::vector<double>& rows,
                         WriteFailure* failure = nullptr, const std::vector<std::string>& inputs = {});
// The shared state's row as it stands after a step.
void CaptureTrajectoryRow(double row[kTrajectoryColumns]);

// Records the rows of the runs while it is attached. Rows go to a file as the
// run goes (so that a run that ends early leaves a valid file), to memory, or
// both. Attach and detach only while no run exists; the rows are written on
// the thread that steps the world.
class CTrajectoryRecorder {
public:
  // every: a row after every `every`-th world step (1 = every step).
  // file: receives the header at once and the rows as they come (not owned;
  // nullptr for none). keep: keep the rows in memory for Rows().
  CTrajectoryRecorder(std::uint64_t every, std::FILE* file, bool keep);
  ~CTrajectoryRecorder();
  CTrajectoryRecorder(const CTrajectoryRecorder&) = delete;
  CTrajectoryRecorder& operator=(const CTrajectoryRecorder&) = delete;

  void Attach();
  void Detach();

  // The kept rows, row after row, kTrajectoryColumns values each.
  const std::vector<double>& Rows() const { return m_rows; }
  std::size_t RowCount() const { return m_rows.size() / kTrajectoryColumns; }
  void Clear() { m_rows.clear(); }
  // True when a write to the file failed (the disk is full, say); the
  // system's error number then.
  bool WriteFailed() const { return m_writeFailed; }
  int WriteErrorNumber() const { return m_writeError; }

private:
  static void OnStep(void* self);

  std::uint64_t m_every;
  std::FILE* m_file;
  bool m_keep;
  bool m_attached = false;
  bool m_writeFailed = false;
  int m_writeError = 0;
  std::vector<double> m_rows;
};
