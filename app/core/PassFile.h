#pragma once

#include "KelvaraCore.h"
#include "TextFile.h"

#include <cstddef>
#include <cstdio>
#include <string>

// A dual-arm pass file holds one waypoint per line:
//   Left:q1,q2,q3,q4,q5,q6,Right:q1,q2,q3,q4,q5,q6   (radians, arm convention)
// Lines are read in pieces of at most 255 characters, "\r\n" counting as one
// line end and a Ctrl-Z ending the file, as where these files are written.

// The most lines a pass file may have: a longer one is refused whole before
// anything plays, so that a huge file cannot exhaust the memory.
inline constexpr std::size_t kPassFileMaxLines = 1000000;

// Parses one line into `values` (left 1..6, right 1..6). Parsing stops at the
// first character that does not fit the format, or at a number that is not
// finite; the values from there on keep what they held. Returns how many
// numbers the line gave.
int ParsePassLine(const char* line, float values[12]);

enum class PassReadResult {
  kRead,        // every line is in the lists
  kCannotOpen,  // missing, unreadable or not a regular file (FIFO, directory, device)
  kTooLong,     // more than kPassFileMaxLines lines; the lists are left empty
};

// Reads the whole file: every line, matched or not, adds one pose to each
// list; values a line does not give are taken from the line before (0 on the
// first line). `why` receives the reason when the file cannot be opened.
PassReadResult ReadPassFile(const std::string& path, PoseList& left, PoseList& right,
                            std::string* why = nullptr);
// The same on an open stream; kTooLong when it has more than maxLines lines.
PassReadResult ReadPassStream(std::FILE* file, PoseList& left, PoseList& right,
                              std::size_t maxLines = kPassFileMaxLines);

// Calls `line` for each piece of the file as the reader sees it: its 1-based
// number, its text, the twelve values in effect after it and how many of
// them the piece itself gave. Stops after maxLines + 1 pieces; returns the
// number of pieces read.
template <typename OnLine>
std::size_t ForEachPassLine(std::FILE* file, std::size_t maxLines, OnLine&& line);

template <typename OnLine>
std::size_t ForEachPassLine(std::FILE* file, std::size_t maxLines, OnLine&& line) {
  char buffer[256];
  float values[12] = {};
  std::size_t number = 0;
  while (number <= maxLines && ReadTextPiece(file, buffer, sizeof buffer)) {
    ++number;
    if (number > maxLines) break;
    const int given = ParsePassLine(buffer, values);
    line(number, static_cast<const char*>(buffer), static_cast<const float*>(values), given);
  }
  return number;
}
