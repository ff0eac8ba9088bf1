#pragma once

#include "ObstaclePoints.h"

#include <cstdio>
#include <string>

// A point cloud as scanners and point-cloud tools save it, read into an obstacle set (the
// points in file order, x, y and z of each; every other field is skipped), from a file
// opened at its start. Errors are "file:line: what" in the header and text data, "file: what"
// in binary data. Values of x, y and z must be finite.

// PCD: DATA ascii, binary or binary_compressed; x, y and z of any TYPE (I, U, F) and SIZE.
// An organised cloud (HEIGHT above 1) keeps its grid with not-a-number points where a depth
// camera saw nothing: those points are skipped.
bool LoadPcdCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error);
