#pragma once

#include "ObstaclePoints.h"

#include <cstdio>
#include <string>

// A mesh file (STL, OBJ, PLY with faces, OFF; `format` its extension without the dot) read
// with assimp, its vertices as the file gives them (mm, robot frame: nothing moved or scaled),
// its surfaces sampled every `spacing` mm (SampleTriangles). A mesh without faces gives its
// vertices; lines and points of a mesh are kept as such. The file is opened at its start.
// Errors are "file: what" or "file:line: what". A file of no bytes, or an ASCII STL solid
// without facets, is an empty scene; any other file that gives no triangle, line or point is
// refused, as are counts that do not match the data (an STL file's triangles, a PLY file's
// elements, an OFF file's vertices and faces) and an OBJ file without a vertex.
bool LoadMeshFile(std::FILE* file, const std::string& path, const std::string& format, double spacing,
                  CObstaclePoints& points, std::string& error);

// More samples than this are refused with a word on the spacing, not left to exhaust memory.
inline constexpr std::size_t kMaxMeshSamples = 20000000;
