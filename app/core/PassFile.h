#pragma once

#include "KelvaraCore.h"

#include <cstdio>
#include <string>

// A dual-arm pass file holds one waypoint per line:
//   Left:q1,q2,q3,q4,q5,q6,Right:q1,q2,q3,q4,q5,q6   (radians, arm convention)
// Lines are read in pieces of at most 255 characters.

// Parses one line into `values` (left 1..6, right 1..6). Parsing stops at the
// first character that does not fit the format, or at a number that is not
// finite; the values from there on keep what they held. Returns how many
// numbers the line gave.
int ParsePassLine(const char* line, float values[12]);

// Reads the whole file: every line, matched or not, adds one pose to each
// list; values a line does not give are taken from the line before (0 on the
// first line). False when the file cannot be opened.
bool ReadPassFile(const std::string& path, PoseList& left, PoseList& right);
void ReadPassStream(std::FILE* file, PoseList& left, PoseList& right);
