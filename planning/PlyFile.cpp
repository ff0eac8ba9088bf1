/*
 * Loads a PLY file as a point cloud, or tells the caller that it is a mesh. The header is parsed
 * into a list of elements with typed properties, its counts are held against the file's size, and
 * a file with faces is handed back before its data is read. Otherwise the ASCII or binary reader
 * walks the elements in header order, since the vertices may stand behind others and can be
 * reached only by consuming those first. Both readers append the vertex element's x, y and z and
 * refuse data left over at the end.
 */
#include "PlyFile.h"

#include "SceneReading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace scene;

namespace {

// ---- PLY ----

struct PlyProperty {
  std::string name;
  // For a list this is the type of its entries, while countType is that of the length stored
  // before them; a plain property leaves countType unused.
  ValueType type;
  bool list = false;
  ValueType countType;
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  // The header line that declared the element, for errors found only after the header has been
  // read.
  std::size_t line = 0;
  std::vector<PlyProperty> properties;
};

enum class PlyFormat { kAscii, kLittle, kBig };

struct PlyHeader {
  PlyFormat format = PlyFormat::kAscii;
  std::vector<PlyElement> elements;
  std::size_t endLine = 0;
};

// Unlike most header lines, the first must be exactly "ply". Comments are passed over, but a blank
// line is an error.
bool ReadPlyHeader(CSceneReader& reader, const Errors& e, PlyHeader& header) {
  std::string_view line;
  if (!reader.Line(line)) return e.Ended(reader, "not a PLY file: no \"ply\" line");
  if (line != "ply") return e.At(reader.m_line, "not a PLY file: the first line is not \"ply\"");
  bool haveFormat = false;
  for (;;) {
    if (!reader.Line(line)) return e.Ended(reader, "the header has no end_header line");
    const std::vector<std::string_view> t = SceneTokens(line);
    const std::size_t n = reader.m_line;
    if (t.empty()) return e.At(n, "a blank line in the header");
    if (t[0] == "comment" || t[0] == "obj_info") continue;
    if (t[0] == "end_header") {
      if (t.size() != 1) return e.At(n, "expected \"end_header\"");
      // The format line may stand anywhere in the header, so its absence shows only here. Without
      // this test the data would be read as ASCII by default.
      if (!haveFormat) return e.At(n, "the header has no format line");
      header.endLine = n;
      return true;
    }
    if (t[0] == "format") {
      if (haveFormat) return e.At(n, "a second format line");
      if (t.size() != 3) return e.At(n, "expected \"format ascii|binary_little_endian|binary_big_endian 1.0\"");
      if (t[1] == "ascii") {
        header.format = PlyFormat::kAscii;
      } else if (t[1] == "binary_little_endian") {
        header.format = PlyFormat::kLittle;
      } else if (t[1] == "binary_big_endian") {
        header.format = PlyFormat::kBig;
      } else {
        return e.At(n, "unknown format " + Quoted(t[1]) + " (ascii, binary_little_endian or binary_big_endian)");
      }
      if (t[2] != "1.0") return e.At(n, "PLY version " + std::string(t[2]) + " is not 1.0");
      haveFormat = true;
    } else if (t[0] == "element") {
      PlyElement element;
      if (t.size() != 3 || !ParseCount(t[2], element.count))
        return e.At(n, "expected \"element NAME COUNT\"");
      element.name = t[1];
      element.line = n;
      header.elements.push_back(std::move(element));
    } else if (t[0] == "property") {
      // A property belongs to the element declared last, so the order of these lines defines the
      // layout of the data.
      if (header.elements.empty()) return e.At(n, "a property before any element");
      PlyProperty p;
      if (t.size() == 5 && t[1] == "list") {
        p.list = true;
        if (!PlyType(t[2], p.countType)) return e.At(n, "unknown property type " + Quoted(t[2]));
        // The length says how many entries to read or skip, so a fractional type is refused here
        // and the readers need not deal with one.
        if (p.countType.kind == Kind::kFloat) return e.At(n, "a list's length must be an integer type");
        if (!PlyType(t[3], p.type)) return e.At(n, "unknown property type " + Quoted(t[3]));
        p.name = t[4];
      } else if (t.size() == 3 && t[1] != "list") {
        if (!PlyType(t[1], p.type)) return e.At(n, "unknown property type " + Quoted(t[1]));
        p.name = t[2];
      } else {
        return e.At(n, "expected \"property TYPE NAME\" or \"property list TYPE TYPE NAME\"");
      }
      header.elements.back().properties.push_back(std::move(p));
    } else {
      return e.At(n, "unknown header line " + Quoted(t[0]));
    }
  }
}

// The vertex element's x, y and z (their indexes in its properties).
bool FindPlyXyz(const PlyHeader& header, const Errors& e, std::size_t& vertex, int xyz[3]) {
  // One past the last index stands for not found. If several elements are named vertex, the last
  // one is used.
  vertex = header.elements.size();
  for (std::size_t i = 0; i < header.elements.size(); ++i)
    if (header.elements[i].name == "vertex") vertex = i;
  if (vertex == header.elements.size()) return e.At(header.endLine, "no vertex element");
  const PlyElement& v = header.elements[vertex];
  static const char* const kNames[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    xyz[k] = -1;
    for (std::size_t p = 0; p < v.properties.size(); ++p)
      if (v.properties[p].name == kNames[k]) xyz[k] = static_cast<int>(p);
    if (xyz[k] < 0) return e.At(v.line, std::string("the vertex element has no ") + kNames[k] + " property");
    // The binary reader skips lists without decoding them and the ASCII one would overwrite the
    // coordinate with each entry, so x, y and z have to be plain values.
    if (v.properties[xyz[k]].list) return e.At(v.line, std::string("the vertex element's ") + kNames[k] + " is a list");
  }
  return true;
}

// Says where the data broke off; `done` counts the complete entries, so the one being read is not
// included.
std::string ItemsText(const PlyElement& element, std::uint64_t done) {
  return "element " + Quoted(element.name) + " after " + std::to_string(done) + " of " +
         std::to_string(element.count) + " entries";
}

bool ReadPlyAscii(CSceneReader& reader, const Errors& e, const PlyHeader& header, std::size_t vertex,
                  const int xyz[3], CObstaclePoints& points) {
  std::string_view line;
  for (std::size_t el = 0; el < header.elements.size(); ++el) {
    const PlyElement& element = header.elements[el];
    // An element without properties has no lines in the data, whatever its count; waiting for some
    // would eat the next element's.
    if (element.properties.empty()) continue;
    for (std::uint64_t item = 0; item < element.count; ++item) {
      do {
        if (!reader.Line(line)) return e.Ended(reader, "the data ends in " + ItemsText(element, item));
      } while (IsBlankLine(line));
      const std::vector<std::string_view> t = SceneTokens(line);
      const std::size_t n = reader.m_line;
      // The next token to use. Properties cannot be found by a fixed column because lists vary in
      // length: for a single list property, "3 0 1 2" moves this from 0 to 4.
      std::size_t next = 0;
      double point[3] = {};
      bool finite = true;
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        std::uint64_t values = 1;
        if (property.list) {
          if (next >= t.size() || !ParseCount(t[next], values))
            return e.At(n, "expected the length of list " + Quoted(property.name));
          ++next;
        }
        // A huge list length does not make this run long, because it stops with an error as soon
        // as the line has no more tokens.
        for (std::uint64_t k = 0; k < values; ++k, ++next) {
          double value;
          bool isFinite = true;
          if (next >= t.size()) return e.At(n, "too few values for element " + Quoted(element.name));
          if (!ParseToken(t[next], value, isFinite)) return e.At(n, "not a number: " + Quoted(t[next]));
          if (el == vertex) {
            for (int c = 0; c < 3; ++c) {
              if (static_cast<int>(p) == xyz[c]) {
                point[c] = value;
                // Only x, y and z have to be finite; other properties and elements may hold
                // infinite or not-a-number values.
                finite = finite && isFinite;
              }
            }
          }
        }
      }
      if (next != t.size()) return e.At(n, "more values than element " + Quoted(element.name) + " has properties");
      if (el == vertex) {
        if (!finite) return e.At(n, "not a finite number");
        points.Append(point[0], point[1], point[2]);
      }
    }
  }
  while (reader.Line(line))
    if (!IsBlankLine(line)) return e.At(reader.m_line, "more data than the header's elements hold");
  // The loop above also ends on an overlong line or a read failure, and neither may pass for a
  // proper end of the data.
  if (reader.m_tooLong) return e.At(reader.m_line, "line too long");
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  return true;
}

// Moves forward by reading into a small buffer, so the list's length costs no memory: 10000 bytes
// go in steps of 4096, 4096 and 1808. False when the data ends first.
bool SkipBytes(CSceneReader& reader, std::uint64_t n) {
  char scratch[4096];
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
    if (reader.Bytes(scratch, take) != take) return false;
    n -= take;
  }
  return true;
}

bool ReadPlyBinary(CSceneReader& reader, const Errors& e, const PlyHeader& header, std::size_t vertex,
                   const int xyz[3], CObstaclePoints& points) {
  const bool big = header.format == PlyFormat::kBig;
  unsigned char value[8];
  for (std::size_t el = 0; el < header.elements.size(); ++el) {
    const PlyElement& element = header.elements[el];
    // Such an element has no bytes in the data, and skipping it avoids looping over a count that
    // the size check in LoadPlyCloud does not limit.
    if (element.properties.empty()) continue;
    for (std::uint64_t item = 0; item < element.count; ++item) {
      double point[3] = {};
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        if (property.list) {
          if (reader.Bytes(value, property.countType.size) != static_cast<std::size_t>(property.countType.size))
            return e.File("the data ends in " + ItemsText(element, item));
          const double length = Decode(value, property.countType, big);
          // A signed length type can give a negative number, which must not reach the conversion
          // to unsigned. The upper limit keeps the length times the entry size far within 64 bits.
          if (length < 0 || length > 1e12) return e.File("a list length out of range in " + ItemsText(element, item));
          if (!SkipBytes(reader, static_cast<std::uint64_t>(length) * property.type.size))
            return e.File("the data ends in " + ItemsText(element, item));
          continue;
        }
        // Every plain value is read, wanted or not, because the bytes have no separators and the
        // next value begins where this one ends.
        if (reader.Bytes(value, property.type.size) != static_cast<std::size_t>(property.type.size))
          return e.File("the data ends in " + ItemsText(element, item));
        if (el == vertex) {
          for (int c = 0; c < 3; ++c)
            if (static_cast<int>(p) == xyz[c]) point[c] = Decode(value, property.type, big);
        }
      }
      if (el == vertex) {
        // Tested once the whole vertex is read, so the error can name it by its index, counted
        // from 0.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
          return e.File("vertex " + std::to_string(item) + ": not a finite number");
        points.Append(point[0], point[1], point[2]);
      }
    }
  }
  // A read failure is looked for first, so that it is reported as itself and not as a matter of
  // where the data ends.
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  if (!reader.AtEnd()) return e.File("more data than the header's elements hold");
  return true;
}

}  // namespace

// A mesh returns false with isMesh set and no error text written, so the caller has to look at
// isMesh before it reports a failure.
bool LoadPlyCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error,
                  bool& isMesh) {
  isMesh = false;
  const Errors e{path, error};
  CSceneReader reader(file);
  PlyHeader header;
  if (!ReadPlyHeader(reader, e, header)) return false;
  // Counts the file cannot hold are refused here, before the mesh importer allocates for them.
  struct stat status;
  // When the size is not to be had, 0 switches the check below off and the readers find missing
  // data themselves.
  const std::uint64_t size = fstat(fileno(file), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  for (const PlyElement& element : header.elements) {
    std::uint64_t least = 0;  // bytes of one entry at least
    for (const PlyProperty& p : element.properties)
      least += header.format == PlyFormat::kAscii ? 2 : p.list ? p.countType.size : p.type.size;
    // Dividing avoids an overflow of count times least. For three 4-byte binary floats least is
    // 12, so a file of 1000 bytes allows 1000 / 12 = 83 entries and 84 are refused.
    if (size > 0 && least > 0 && element.count > size / least)
      return e.At(element.line, "element " + Quoted(element.name) + " has " + std::to_string(element.count) +
                                    " entries, more than the file's " + std::to_string(size) + " bytes hold");
  }
  for (const PlyElement& element : header.elements) {
    // A face element with 0 entries still counts as a point cloud, as some tools write one for
    // bare points.
    if ((element.name == "face" || element.name == "tristrips") && element.count > 0) {
      isMesh = true;
      return false;
    }
  }
  std::size_t vertex = 0;
  int xyz[3];
  if (!FindPlyXyz(header, e, vertex, xyz)) return false;
  if (header.format == PlyFormat::kAscii) return ReadPlyAscii(reader, e, header, vertex, xyz, points);
  return ReadPlyBinary(reader, e, header, vertex, xyz, points);
}
