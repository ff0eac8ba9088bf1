#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading ("r" or "rb") only when it names a regular file.
// A FIFO, a device or a directory is refused without blocking and without
// reading from it. On failure returns nullptr and, when `why` is given, says
// why ("not a regular file", or the system's reason).
std::FILE* OpenRegularFile(const std::string& path, const char* mode = "r",
                           std::string* why = nullptr);

// Reads the next piece of a text file the way these files are read where they
// are written: "\r\n" counts as one line end and a Ctrl-Z (0x1A) ends the
// file. A piece is one line including its line end, or the first size - 1
// characters of a longer line (whose rest is the next piece); it is stored
// zero-terminated in buffer, like fgets does. False at the end of the file.
bool ReadTextPiece(std::FILE* file, char* buffer, int size);
