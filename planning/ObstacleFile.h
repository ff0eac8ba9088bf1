#pragma once

#include "ObstaclePoints.h"

#include <string>

// The spacing (mm) at which a mesh's surfaces are sampled, and the range a caller may ask for.
inline constexpr double kDefaultMeshSpacing = 5.0;
inline constexpr double kMinMeshSpacing = 0.5;
inline constexpr double kMaxMeshSpacing = 100.0;
// True for a finite spacing from kMinMeshSpacing to kMaxMeshSpacing.
bool ValidMeshSpacing(double mm);

// Reads an obstacle scene in the format its name's extension (any case) says:
//   .stl .obj .off, and .ply with faces: a mesh (MeshFile.h), its surfaces sampled every
//     `meshSpacing` mm (which must be valid);
//   .ply without faces and .pcd: a point cloud (PlyFile.h, PcdFile.h);
//   anything else: the text format below.
// Every format gives mm in the robot frame, the same limits on values (finite numbers), the
// same index, and the same errors for a file that cannot be opened; a file of no bytes, or one
// that holds no point or face, is an empty scene.
//
// The text format: one point per line, "X Y Z" in mm (robot frame),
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
                      std::string* openWhy = nullptr, double meshSpacing = kDefaultMeshSpacing);
