#include "MeshFile.h"

#include "MeshSampling.h"
#include "NumberText.h"

#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool ReadWhole(std::FILE* file, std::vector<char>& data, std::string& why) {
  constexpr std::size_t kBlock = 1 << 20;
  for (;;) {
    const std::size_t had = data.size();
    data.resize(had + kBlock);
    const std::size_t got = std::fread(data.data() + had, 1, kBlock, file);
    data.resize(had + got);
    if (got == 0) {
      if (std::ferror(file)) {
        why = std::strerror(errno);
        return false;
      }
      return true;
    }
  }
}

// assimp's message on one line, naming the file where it names the memory it read.
std::string OneLine(std::string text, const std::string& format, const std::string& path) {
  const std::string memory = std::string(AI_MEMORYIO_MAGIC_FILENAME) + "." + format;
  const std::string name = path.substr(path.find_last_of('/') + 1);
  for (std::size_t at; (at = text.find(memory)) != std::string::npos;) text.replace(at, memory.size(), name);
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "not a mesh assimp can read" : text;
}

}  // namespace

bool LoadMeshFile(std::FILE* file, const std::string& path, const std::string& format, double spacing,
                  CObstaclePoints& points, std::string& error) {
  std::vector<char> data;
  std::string why;
  if (!ReadWhole(file, data, why)) {
    error = path + ": " + why;
    return false;
  }
  if (data.empty()) return true;
  Assimp::Importer importer;
  // Triangulation only splits polygons; no step that moves, scales or merges vertices.
  const aiScene* scene = importer.ReadFileFromMemory(data.data(), data.size(), aiProcess_Triangulate, format.c_str());
  if (scene == nullptr) {
    error = path + ": " + OneLine(importer.GetErrorString(), format, path);
    return false;
  }
  std::vector<SceneTriangle> triangles;
  std::vector<ScenePoint> samples;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D& p = mesh->mVertices[v];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        error = path + ": a vertex is not a finite number";
        return false;
      }
    }
    const auto vertex = [mesh](unsigned i) {
      const aiVector3D& p = mesh->mVertices[i];
      return ScenePoint{p.x, p.y, p.z};
    };
    if (mesh->mNumFaces == 0) {
      for (unsigned v = 0; v < mesh->mNumVertices; ++v) samples.push_back(vertex(v));
      continue;
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 0 || face.mNumIndices > 3) continue;  // none after triangulation
      unsigned k[3];
      for (unsigned c = 0; c < 3; ++c) {
        k[c] = face.mIndices[std::min(c, face.mNumIndices - 1)];
        if (k[c] >= mesh->mNumVertices) {
          error = path + ": a face names a vertex the mesh does not have";
          return false;
        }
      }
      triangles.push_back({vertex(k[0]), vertex(k[1]), vertex(k[2])});
    }
  }
  if (samples.size() > kMaxMeshSamples ||
      !SampleTriangles(triangles, spacing, kMaxMeshSamples - samples.size(), samples)) {
    error = path + ": sampled every " + FormatNumber(spacing) + " mm the surfaces give more than " +
            std::to_string(kMaxMeshSamples) + " points; a larger spacing gives fewer";
    return false;
  }
  for (const ScenePoint& p : samples) points.Append(p[0], p[1], p[2]);
  return true;
}
