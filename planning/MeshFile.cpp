#include "MeshFile.h"

#include "MeshSampling.h"
#include "NumberText.h"
#include "SceneReading.h"

#include <assimp/Importer.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using scene::Decode;
using scene::Errors;
using scene::Kind;
using scene::ParseCount;
using scene::PlyType;
using scene::Quoted;
using scene::ValueType;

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

// The lines of a file read into memory, numbered from 1; `next` is where the one after begins.
struct CTextLines {
  std::string_view text;
  std::size_t next = 0, number = 0;

  bool Next(std::string_view& line) {
    if (next >= text.size()) return false;
    const std::size_t end = std::min(text.find('\n', next), text.size());
    line = text.substr(next, end - next);
    next = end + 1;
    ++number;
    return true;
  }
};

std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether `word` stands in the text between blanks (or at its ends).
bool HasWord(std::string_view text, std::string_view word) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t after = at + word.size();
    if ((at == 0 || blank(text[at - 1])) && (after == text.size() || blank(text[after]))) return true;
  }
  return false;
}

// ASCII STL: "solid", then facets, or at least the endsolid of an empty solid (`empty`).
bool IsAsciiStl(std::string_view text, bool& empty) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text.substr(first, 5) != "solid") return false;
  const bool facets = HasWord(text, "facet");
  empty = !facets;
  return facets || HasWord(text, "endsolid");
}

// An STL file is binary when its size is what its triangle count (the 4 bytes after the 80 of
// its header) makes, else ASCII. The importer takes any file beginning with "solid" (binary
// exporters write it in the header too) for ASCII when the size does not match, and reads
// nothing from one that is not: a truncated binary file would be an empty scene.
bool CheckStl(std::string_view data, const Errors& e, bool& empty) {
  const std::string neither = "neither ASCII STL (\"solid\" and facets) nor binary STL (";
  if (data.size() < 84) {
    if (IsAsciiStl(data, empty)) return true;
    return e.File(neither + "the file has " + std::to_string(data.size()) +
                  " bytes, fewer than the 84 of its header and count)");
  }
  std::uint32_t triangles;
  std::memcpy(&triangles, data.data() + 80, 4);  // little endian, as the hosts this is built for
  const std::uint64_t size = 84 + 50 * std::uint64_t{triangles};
  if (size == data.size() || IsAsciiStl(data, empty)) return true;
  return e.File(neither + "its count of " + Counted(triangles, "triangle", "triangles") + " takes " +
                std::to_string(size) + " bytes, the file has " + std::to_string(data.size()) + ")");
}

// The importer reads any file as OBJ, skipping the lines it does not know: a point list, an
// image or random bytes would be an empty scene. An OBJ file has a vertex.
bool CheckObj(std::string_view text, const Errors& e) {
  CTextLines lines{text};
  std::string_view line;
  while (lines.Next(line)) {
    const std::vector<std::string_view> t = SceneTokens(line);
    if (!t.empty() && t[0] == "v") return true;
  }
  return e.File("not an OBJ file: no vertex (a \"v X Y Z\" line) in it");
}

// An OFF file: the keyword, the vertex and face counts (comments skipped), then a line for each
// vertex and each face. The importer allocates for the counts before reading and then reads
// as many lines as they say, taking faces for vertices or the other way round when a count is
// wrong, so the counts are checked against the lines here.
bool CheckOff(std::string_view text, const Errors& e) {
  const auto uncommented = [](std::string_view line) { return line.substr(0, line.find('#')); };
  CTextLines lines{text};
  std::string_view line;
  std::vector<std::string_view> header;  // the keyword and the two counts
  while (header.size() < 3 && lines.Next(line))
    for (std::string_view t : SceneTokens(uncommented(line)))
      if (header.size() < 3) header.push_back(t);
  const std::size_t countLine = lines.number;  // the rest of it, the edge count, is not used
  if (header.empty() || (header[0] != "OFF" && header[0] != "COFF" && header[0] != "NOFF" && header[0] != "CNOFF"))
    return e.File("not an OFF file: it does not begin with OFF, COFF, NOFF or CNOFF");
  std::uint64_t vertices = 0, faces = 0;
  if (header.size() < 3 || !ParseCount(header[1], vertices) || !ParseCount(header[2], faces))
    return e.File("the header's vertex and face counts are not whole numbers");
  // At least "0 0 0" and a line end for a vertex, "1 0" and a line end for a face.
  if (vertices > text.size() / 6 || faces > text.size() / 4)
    return e.File("the header counts more vertices or faces than the file holds");
  std::uint64_t seen = 0;
  std::size_t vertexValues = 0;  // as many on every vertex line as on the first
  while (lines.Next(line)) {
    const std::vector<std::string_view> t = SceneTokens(uncommented(line));
    if (t.empty()) continue;
    if (seen < vertices) {
      if (seen == 0) vertexValues = t.size();
      if (t.size() != vertexValues)
        return e.At(countLine, "the header counts " + Counted(vertices, "vertex", "vertices") + ", but line " +
                                   std::to_string(lines.number) + " among them holds " + std::to_string(t.size()) +
                                   " values, not " + std::to_string(vertexValues));
    } else if (seen < vertices + faces) {
      std::uint64_t corners = 0;
      if (!ParseCount(t[0], corners) || t.size() - 1 < corners)
        return e.At(countLine, "the header counts " + Counted(faces, "face", "faces") + ", but line " +
                                   std::to_string(lines.number) +
                                   " among them is not a face: a number of corners, then as many vertex indexes");
    }
    ++seen;
  }
  if (seen != vertices + faces)
    return e.At(countLine, "the header counts " + Counted(vertices, "vertex", "vertices") + " and " +
                               Counted(faces, "face", "faces") + ", but " + Counted(seen, "line", "lines") +
                               " of data follow");
  return true;
}

struct PlyValue {
  bool list = false;
  ValueType length, type;  // `length` for a list
};

struct PlyCounted {
  std::string name;
  std::uint64_t count = 0;
  std::size_t line = 0;
  std::vector<PlyValue> values;
};

std::string EntriesOf(const PlyCounted& element) {
  return "element " + Quoted(element.name) + " counts " + Counted(element.count, "entry", "entries");
}

// A PLY mesh's element counts against its data: the importer reads as many entries as they say
// and guesses at the rest, taking faces for vertices when a count is wrong. ASCII data holds an
// entry a line, of as many values as the element's properties (and lists) say; binary data as
// many bytes as the entries' types and list lengths make, up to the file's end. The cloud
// reader has checked the header already; a header this does not follow is left to the importer.
bool CheckPly(std::string_view text, const Errors& e) {
  CTextLines lines{text};
  std::string_view line;
  std::string format;
  std::vector<PlyCounted> elements;
  for (;;) {
    if (!lines.Next(line)) return true;
    const std::vector<std::string_view> t = SceneTokens(line);
    if (t.empty()) continue;
    if (t[0] == "end_header") break;
    if (t[0] == "format" && t.size() >= 2) {
      format = t[1];
    } else if (t[0] == "element" && t.size() == 3) {
      PlyCounted element;
      element.name = t[1];
      element.line = lines.number;
      if (!ParseCount(t[2], element.count)) return true;
      elements.push_back(std::move(element));
    } else if (t[0] == "property" && !elements.empty()) {
      PlyValue value;
      value.list = t.size() == 5 && t[1] == "list";
      if (value.list ? !PlyType(t[2], value.length) || value.length.kind == Kind::kFloat || !PlyType(t[3], value.type)
                     : t.size() != 3 || !PlyType(t[1], value.type))
        return true;
      elements.back().values.push_back(value);
    }
  }
  if (elements.empty()) return true;
  if (format == "ascii") {
    for (const PlyCounted& element : elements) {
      if (element.values.empty()) continue;
      for (std::uint64_t entry = 0; entry < element.count; ++entry) {
        std::vector<std::string_view> t;
        while (t.empty()) {
          if (!lines.Next(line))
            return e.At(element.line, EntriesOf(element) + ", but the data ends after " + std::to_string(entry));
          t = SceneTokens(line);
        }
        std::uint64_t expected = 0;  // values of the entry
        for (const PlyValue& value : element.values) {
          std::uint64_t length = 0;
          if (value.list && (expected >= t.size() || !ParseCount(t[expected], length)))
            return e.At(element.line, EntriesOf(element) + ", but line " + std::to_string(lines.number) +
                                          " among them has no list length where one belongs");
          expected += value.list ? 1 + std::min<std::uint64_t>(length, t.size()) : 1;
        }
        if (t.size() != expected)
          return e.At(element.line, EntriesOf(element) + ", but line " + std::to_string(lines.number) +
                                        " among them holds " + std::to_string(t.size()) + " values, not " +
                                        std::to_string(expected));
      }
    }
    while (lines.Next(line))
      if (!SceneTokens(line).empty())
        return e.At(elements.back().line, EntriesOf(elements.back()) + ", but more data follows on line " +
                                              std::to_string(lines.number));
    return true;
  }
  const bool big = format == "binary_big_endian";
  const std::uint64_t start = std::min(lines.next, text.size());
  std::uint64_t at = start;
  const auto take = [&](std::uint64_t bytes) {
    if (bytes > text.size() - at) return false;
    at += bytes;
    return true;
  };
  for (const PlyCounted& element : elements) {
    if (element.values.empty()) continue;
    // Every entry takes a byte at least, so this ends at the file's end at the latest.
    for (std::uint64_t entry = 0; entry < element.count; ++entry) {
      for (const PlyValue& value : element.values) {
        bool read = true;
        if (value.list) {
          const std::uint64_t lengthAt = at;
          read = take(value.length.size);
          if (read) {
            const double length = Decode(reinterpret_cast<const unsigned char*>(text.data() + lengthAt), value.length, big);
            read = length >= 0 && take(static_cast<std::uint64_t>(length) * value.type.size);
          }
        } else {
          read = take(value.type.size);
        }
        if (!read) return e.At(element.line, EntriesOf(element) + ", but the data ends after " + std::to_string(entry));
      }
    }
  }
  if (at != text.size())
    return e.File("the header's elements take " + std::to_string(at - start) + " bytes of data, the file has " +
                  std::to_string(text.size() - start));
  return true;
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
  // The importers read what they can of a broken file and guess at the rest, or read nothing at
  // all; a file whose counts do not match its data is refused before they see it.
  const std::string_view text(data.data(), data.size());
  const Errors e{path, error};
  bool saysEmpty = false;
  if ((format == "stl" && !CheckStl(text, e, saysEmpty)) || (format == "obj" && !CheckObj(text, e)) ||
      (format == "off" && !CheckOff(text, e)) || (format == "ply" && !CheckPly(text, e)))
    return false;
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
  // A file the importer read nothing from would be planned through as empty space.
  if (triangles.empty() && samples.empty()) {
    if (saysEmpty) return true;
    error = path + ": no triangle, line or point in the mesh";
    return false;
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
