#pragma once

#include "ObstaclePoints.h"

#include <string>

// Reads an obstacle file: one point per line, "X Y Z" in mm (robot frame),
// separated by blanks, tabs or one comma; '#' starts a comment; blank lines
// are skipped. Only a regular file is read. On success `points` holds the
// file's points in order, with an index. On failure returns false, leaves
// `points` empty and sets `error` to one line naming the file and, for its
// contents, the line: "scene.xyz:12: expected three numbers". A UTF-8 byte
// order mark at the start of the file is skipped, as point-cloud tools write
// one. `openWhy`, when given, receives the reason when the file itself could
// not be opened (the system's text, or "not a regular file") and is left
// empty otherwise.
bool LoadObstacleFile(const std::string& path, CObstaclePoints& points, std::string& error,
                      std::string* openWhy = nullptr);
