#include "MeshFile.h"

#include "MeshSampling.h"
#include "NumberText.h"

#include <assimp/Importer.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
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

// The file system as the importer sees it: nothing but the file read into memory. A file that
// names others (an OBJ file's materials) is read alone, never blocking on a FIFO it names or
// reading a file it should not.
class CNoFilesSystem : public Assimp::IOSystem {
 public:
  bool Exists(const char*) const override { return false; }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
  void Close(Assimp::IOStream*) override {}
};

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

// An OFF file's header: the keyword, then the vertex and face counts (comments skipped), which
// the importer allocates for before reading. Refused here when they are not that or when the
// file is too short to hold them; "" when they are.
std::string OffHeaderProblem(const std::vector<char>& data) {
  const std::string text(data.data(), std::min<std::size_t>(data.size(), 4096));
  std::size_t at = 0;
  std::vector<std::string> tokens;
  while (at < text.size() && tokens.size() < 3) {
    if (text[at] == '#') {
      at = text.find('\n', at);
      if (at == std::string::npos) break;
    } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
    } else {
      const std::size_t start = at;
      while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
      tokens.push_back(text.substr(start, at - start));
    }
  }
  if (tokens.empty() || (tokens[0] != "OFF" && tokens[0] != "COFF" && tokens[0] != "NOFF" && tokens[0] != "CNOFF"))
    return "not an OFF file: it does not begin with OFF, COFF, NOFF or CNOFF";
  std::uint64_t vertices = 0, faces = 0;
  const auto count = [](const std::string& t, std::uint64_t& v) {
    return std::from_chars(t.data(), t.data() + t.size(), v).ptr == t.data() + t.size();
  };
  if (tokens.size() < 3 || !count(tokens[1], vertices) || !count(tokens[2], faces))
    return "the header's vertex and face counts are not whole numbers";
  // At least "0 0 0" and a line end for a vertex, "1 0" and a line end for a face.
  if (vertices > data.size() / 6 || faces > data.size() / 4)
    return "the header counts more vertices or faces than the file holds";
  return "";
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
  if (format == "off") {
    const std::string problem = OffHeaderProblem(data);
    if (!problem.empty()) {
      error = path + ": " + problem;
      return false;
    }
  }
  Assimp::Importer importer;
  importer.SetIOHandler(new CNoFilesSystem);  // the importer owns it
  // No post-processing at first: the importers' scene is checked here before the triangulation
  // reads it, as a broken file's faces (indexes past the vertices, primitive kinds that do not
  // match them) would make it read beyond the mesh or stop the process on an assertion.
  const aiScene* scene = importer.ReadFileFromMemory(data.data(), data.size(), 0, format.c_str());
  if (scene == nullptr) {
    error = path + ": " + OneLine(importer.GetErrorString(), format, path);
    return false;
  }
  bool polygons = false;
  if (scene->mNumMeshes > 0 && scene->mMeshes == nullptr) scene = nullptr;
  for (unsigned m = 0; scene != nullptr && m < scene->mNumMeshes; ++m) {
    aiMesh* mesh = scene->mMeshes[m];
    if (mesh == nullptr || (mesh->mNumVertices > 0 && mesh->mVertices == nullptr) ||
        (mesh->mNumFaces > 0 && mesh->mFaces == nullptr)) {
      scene = nullptr;
      break;
    }
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D& p = mesh->mVertices[v];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        error = path + ": a vertex is not a finite number";
        return false;
      }
    }
    unsigned kinds = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices == 0 || face.mIndices == nullptr) {
        error = path + ": a face without vertices";
        return false;
      }
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        if (face.mIndices[c] >= mesh->mNumVertices) {
          error = path + ": a face names a vertex the mesh does not have";
          return false;
        }
      }
      kinds |= face.mNumIndices == 1   ? aiPrimitiveType_POINT
               : face.mNumIndices == 2 ? aiPrimitiveType_LINE
               : face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE
                                       : aiPrimitiveType_POLYGON;
    }
    // The triangulation goes by these flags.
    mesh->mPrimitiveTypes = kinds;
    polygons = polygons || (kinds & aiPrimitiveType_POLYGON) != 0;
  }
  if (scene == nullptr) {
    error = path + ": the importer gave an incomplete mesh";
    return false;
  }
  // Triangulation only splits polygons: no step that moves, scales or merges vertices.
  if (polygons && (scene = importer.ApplyPostProcessing(aiProcess_Triangulate)) == nullptr) {
    error = path + ": " + OneLine(importer.GetErrorString(), format, path);
    return false;
  }
  std::vector<SceneTriangle> triangles;
  std::vector<ScenePoint> samples;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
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
