#pragma once

#include "ObstaclePoints.h"

#include <cstdio>
#include <string>

// A mesh file (STL, OBJ, PLY with faces, OFF; `format` its extension without the dot) read
// with assimp, its vertices as the file gives them (mm, robot frame: nothing moved or scaled),
// its surfaces sampled every `spacing` mm (SampleTriangles). A mesh without faces gives its
// vertices; lines and points of a mesh are kept as such. The file is opened at its start.
// Errors are "file: what"; a file of no bytes is an empty scene.
bool LoadMeshFile(std::FILE* file, const std::string& path, const std::string& format, double spacing,
                  CObstaclePoints& points, std::string& error);

// More samples than this are refused with a word on the spacing, not left to exhaust memory.
inline constexpr std::size_t kMaxMeshSamples = 20000000;
