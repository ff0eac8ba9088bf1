#pragma once

#include "ObstaclePoints.h"

#include <cstdio>
#include <string>

// A point cloud as scanners and point-cloud tools save it, read into an obstacle set (the
// points in file order, x, y and z of each; every other field is skipped), from a file
// opened at its start. Errors are "file:line: what" in the header and text data, "file: what"
// in binary data. Values of x, y and z must be finite.

// PLY: ascii, binary_little_endian or binary_big_endian, the vertex element's x, y and z of
// any of PLY's number types. A file whose face (or tristrips) element holds any entry is a
// mesh: `isMesh` is set and false returned with no error, for the caller to read it as one.
bool LoadPlyCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error,
                  bool& isMesh);
