#pragma once

#include "ObstaclePoints.h"

#include <cstdio>
#include <string>

// Point clouds as scanners and point-cloud tools save them, read into an obstacle set (the
// points in file order, x, y and z of each; every other field is skipped). Both take a file
// opened at its start; errors are "file:line: what" in the header and text data, "file: what"
// in binary data. Values of x, y and z must be finite.

// PLY: ascii, binary_little_endian or binary_big_endian, the vertex element's x, y and z of
// any of PLY's number types. A file whose face (or tristrips) element holds any entry is a
// mesh: `isMesh` is set and false returned with no error, for the caller to read it as one.
bool LoadPlyCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error,
                  bool& isMesh);

// PCD: DATA ascii, binary or binary_compressed; x, y and z of any TYPE (I, U, F) and SIZE.
// An organised cloud (HEIGHT above 1) keeps its grid with not-a-number points where a depth
// camera saw nothing: those points are skipped.
bool LoadPcdCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error);
