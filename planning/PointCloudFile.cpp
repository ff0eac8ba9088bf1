/*
 * Turns PLY and PCD point clouds into obstacle points, one Append for each vertex or point that is
 * kept. Each loader wraps the open file in a CSceneReader, parses the text header into a small
 * layout description, then passes that same reader to a text or binary body routine, so the data
 * is read from where the header ended. Headers are checked before any data is read, and the body
 * routines rely on it: the x, y and z indexes are valid and field sizes are ones Decode handles.
 * Failures return false through Errors, which fills the caller's error string. Points appended
 * before a failure stay in the set, since nothing here removes them.
 */
#include "PointCloudFile.h"

#include "SceneReading.h"

#include <lzf.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

enum class Kind { kInt, kUint, kFloat };

// Describes how one stored number is laid out. The size is in bytes, and the pair must be one
// Decode knows, because Decode does not check it.
struct ValueType {
  Kind kind = Kind::kFloat;
  int size = 4;
};

// A number of the file's binary data: sizes 1, 2, 4 or 8 (floats 4 or 8).
double Decode(const unsigned char* p, ValueType t, bool bigEndian) {
  // Puts the bytes in little-endian order first, reversing them for big-endian data, and then
  // copies them into a value of the right type, which takes a little-endian host. For example,
  // big-endian 01 02 as a 2-byte unsigned becomes 02 01 in b and reads as 258. Copying with memcpy
  // also means that p needs no alignment.
  unsigned char b[8];
  for (int i = 0; i < t.size; ++i) b[i] = bigEndian ? p[t.size - 1 - i] : p[i];
  switch (t.kind) {
    case Kind::kFloat:
      if (t.size == 4) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
      } else {
        double d;
        std::memcpy(&d, b, 8);
        return d;
      }
    case Kind::kInt:
      switch (t.size) {
        // The cast brings the sign back: byte 255 is -1 here but 255 in the unsigned case.
        case 1: return static_cast<std::int8_t>(b[0]);
        case 2: { std::int16_t v; std::memcpy(&v, b, 2); return v; }
        case 4: { std::int32_t v; std::memcpy(&v, b, 4); return v; }
        // A double holds whole numbers exactly only up to 2^53, so larger 64-bit values are
        // rounded.
        default: { std::int64_t v; std::memcpy(&v, b, 8); return static_cast<double>(v); }
      }
    case Kind::kUint:
      switch (t.size) {
        case 1: return b[0];
        case 2: { std::uint16_t v; std::memcpy(&v, b, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, b, 4); return v; }
        default: { std::uint64_t v; std::memcpy(&v, b, 8); return static_cast<double>(v); }
      }
  }
  return 0.0;
}

// Accepts plain decimal digits filling the whole text. from_chars takes no leading space or plus
// sign and, for an unsigned value, no minus sign; it reports overflow through ec. "12x" fails
// because r.ptr stops at the x, and an empty text fails too.
bool ParseCount(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}

// A whole token as one number; `finite` as ParseSceneNumber gives it.
bool ParseToken(std::string_view token, double& value, bool& finite) {
  const char* p = token.data();
  const char* end = p + token.size();
  // ParseSceneNumber moves p past what it read, so the comparison with end turns down a token with
  // characters left over after the number.
  return ParseSceneNumber(p, end, value, finite) && p == end;
}

// Counts a line as blank when it has no tokens, so a line need not be empty to be passed over.
bool IsBlankLine(std::string_view line) { return SceneTokens(line).empty(); }

// Reports the errors of one file: "file:line: what" and "file: what".
struct Errors {
  // Both members are references to the caller's strings, so an Errors must not outlive the call
  // that made it. Its methods return false so that a caller can set the message and fail in one
  // return statement.
  const std::string& path;
  std::string& error;
  bool At(std::size_t line, const std::string& what) const {
    error = path + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  bool File(const std::string& what) const {
    error = path + ": " + what;
    return false;
  }
  // What ended a header or text data early: a read error, a long line, or the file's end.
  bool Ended(const CSceneReader& reader, const std::string& what) const {
    // The reader's Line gives the same false for a read error, an overlong line and the end of the
    // file. The specific causes are tested first, so that `what`, which speaks of missing content,
    // is used only when neither of them applies.
    if (!reader.Failure().empty()) return File(reader.Failure());
    if (reader.m_tooLong) return At(reader.m_line, "line too long");
    return At(reader.m_line, what);
  }
};

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// ---- PLY ----

struct PlyProperty {
  // For a list, `type` is the type of the list's items and `countType` that of the length stored
  // before them; for a single value `countType` means nothing.
  std::string name;
  ValueType type;
  bool list = false;
  ValueType countType;
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  // The header line that declared the element, kept so that later checks can point at it.
  std::size_t line = 0;
  std::vector<PlyProperty> properties;
};

// Looks the name up among both spellings of each type, such as "float" and "float32". `t` is left
// as it was when the name is unknown.
bool PlyType(std::string_view name, ValueType& t) {
  static const struct {
    const char* name;
    const char* alias;
    ValueType type;
  } kTypes[] = {
      {"char", "int8", {Kind::kInt, 1}},     {"uchar", "uint8", {Kind::kUint, 1}},
      {"short", "int16", {Kind::kInt, 2}},   {"ushort", "uint16", {Kind::kUint, 2}},
      {"int", "int32", {Kind::kInt, 4}},     {"uint", "uint32", {Kind::kUint, 4}},
      {"float", "float32", {Kind::kFloat, 4}}, {"double", "float64", {Kind::kFloat, 8}},
  };
  for (const auto& k : kTypes) {
    if (name == k.name || name == k.alias) {
      t = k.type;
      return true;
    }
  }
  return false;
}

enum class PlyFormat { kAscii, kLittle, kBig };

struct PlyHeader {
  PlyFormat format = PlyFormat::kAscii;
  std::vector<PlyElement> elements;
  // Line of end_header, used to report something the header lacks as a whole, which has no line of
  // its own.
  std::size_t endLine = 0;
};

// Reads up to and including end_header, so the reader is left at the first byte of data. The order
// of elements and of their properties is kept as declared, because that order is the only
// description of how the data is laid out.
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
      // The format line may come anywhere before end_header, so its absence can be judged only
      // here.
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
      if (header.elements.empty()) return e.At(n, "a property before any element");
      PlyProperty p;
      // The two forms are told apart by token count as well as by the word "list". A short list
      // line such as "property list uchar" is thereby answered with the expected syntax, not with
      // an unknown type called "list".
      if (t.size() == 5 && t[1] == "list") {
        p.list = true;
        if (!PlyType(t[2], p.countType)) return e.At(n, "unknown property type " + Quoted(t[2]));
        if (p.countType.kind == Kind::kFloat) return e.At(n, "a list's length must be an integer type");
        if (!PlyType(t[3], p.type)) return e.At(n, "unknown property type " + Quoted(t[3]));
        p.name = t[4];
      } else if (t.size() == 3 && t[1] != "list") {
        if (!PlyType(t[1], p.type)) return e.At(n, "unknown property type " + Quoted(t[1]));
        p.name = t[2];
      } else {
        return e.At(n, "expected \"property TYPE NAME\" or \"property list TYPE TYPE NAME\"");
      }
      // A property belongs to the element declared most recently, which is why one that precedes
      // every element is refused above.
      header.elements.back().properties.push_back(std::move(p));
    } else {
      return e.At(n, "unknown header line " + Quoted(t[0]));
    }
  }
}

// The vertex element's x, y and z (their indexes in its properties).
bool FindPlyXyz(const PlyHeader& header, const Errors& e, std::size_t& vertex, int xyz[3]) {
  // The element count serves as the "not found" mark, since it is one past the last valid index.
  // If several elements are named vertex, the last is used.
  vertex = header.elements.size();
  for (std::size_t i = 0; i < header.elements.size(); ++i)
    if (header.elements[i].name == "vertex") vertex = i;
  if (vertex == header.elements.size()) return e.At(header.endLine, "no vertex element");
  const PlyElement& v = header.elements[vertex];
  static const char* const kNames[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    // -1 marks a property not found yet. On success all three entries are valid indexes of
    // properties that are not lists, which both body readers depend on. A repeated name resolves
    // to its last property.
    xyz[k] = -1;
    for (std::size_t p = 0; p < v.properties.size(); ++p)
      if (v.properties[p].name == kNames[k]) xyz[k] = static_cast<int>(p);
    if (xyz[k] < 0) return e.At(v.line, std::string("the vertex element has no ") + kNames[k] + " property");
    if (v.properties[xyz[k]].list) return e.At(v.line, std::string("the vertex element's ") + kNames[k] + " is a list");
  }
  return true;
}

// `done` is the number of entries read completely before the one that failed.
std::string ItemsText(const PlyElement& element, std::uint64_t done) {
  return "element " + Quoted(element.name) + " after " + std::to_string(done) + " of " +
         std::to_string(element.count) + " entries";
}

// Reads each entry from one non-blank line, walking its tokens with `next` while it goes through
// the properties. With x, y, z and a list, the line "1 2 3 2 7 8" gives the three coordinates,
// then the length 2, then the items 7 and 8, and `next` ends at 6, the token count. Elements other
// than the vertex are parsed and checked the same way, but their values are dropped.
bool ReadPlyAscii(CSceneReader& reader, const Errors& e, const PlyHeader& header, std::size_t vertex,
                  const int xyz[3], CObstaclePoints& points) {
  std::string_view line;
  for (std::size_t el = 0; el < header.elements.size(); ++el) {
    const PlyElement& element = header.elements[el];
    // Entries without properties take up no line, so asking for one would consume the next
    // element's data. Their count has not been checked against the file size either, and skipping
    // them avoids looping over it.
    if (element.properties.empty()) continue;
    for (std::uint64_t item = 0; item < element.count; ++item) {
      do {
        if (!reader.Line(line)) return e.Ended(reader, "the data ends in " + ItemsText(element, item));
      } while (IsBlankLine(line));
      const std::vector<std::string_view> t = SceneTokens(line);
      const std::size_t n = reader.m_line;
      std::size_t next = 0;
      double point[3] = {};
      // Only x, y and z feed this flag; a non-finite value in any other property does no harm.
      bool finite = true;
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        std::uint64_t values = 1;
        if (property.list) {
          if (next >= t.size() || !ParseCount(t[next], values))
            return e.At(n, "expected the length of list " + Quoted(property.name));
          ++next;
        }
        // A list length may be any 64-bit number, but the loop stops with an error as soon as the
        // line runs out of tokens, so its work is bounded by the line.
        for (std::uint64_t k = 0; k < values; ++k, ++next) {
          double value;
          bool isFinite = true;
          if (next >= t.size()) return e.At(n, "too few values for element " + Quoted(element.name));
          if (!ParseToken(t[next], value, isFinite)) return e.At(n, "not a number: " + Quoted(t[next]));
          if (el == vertex) {
            for (int c = 0; c < 3; ++c) {
              if (static_cast<int>(p) == xyz[c]) {
                point[c] = value;
                finite = finite && isFinite;
              }
            }
          }
        }
      }
      // Tokens left over mean that the line does not match the declared properties, so the point
      // is refused before it is appended.
      if (next != t.size()) return e.At(n, "more values than element " + Quoted(element.name) + " has properties");
      if (el == vertex) {
        if (!finite) return e.At(n, "not a finite number");
        points.Append(point[0], point[1], point[2]);
      }
    }
  }
  // Blank lines may follow the data, but nothing else. Line also returns false on an overlong line
  // or a read error, so both are ruled out below before the end counts as a normal one.
  while (reader.Line(line))
    if (!IsBlankLine(line)) return e.At(reader.m_line, "more data than the header's elements hold");
  if (reader.m_tooLong) return e.At(reader.m_line, "line too long");
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  return true;
}

// Reads the bytes and throws them away in pieces of at most 4096: 10000 bytes go as 4096, 4096 and
// 1808. Returns false if the data runs out first.
bool SkipBytes(CSceneReader& reader, std::uint64_t n) {
  char scratch[4096];
  while (n > 0) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
    if (reader.Bytes(scratch, take) != take) return false;
    n -= take;
  }
  return true;
}

// Binary entries have no separators, so every property must be consumed at exactly its declared
// size, including those that are not used; one wrong size would shift everything after it.
bool ReadPlyBinary(CSceneReader& reader, const Errors& e, const PlyHeader& header, std::size_t vertex,
                   const int xyz[3], CObstaclePoints& points) {
  const bool big = header.format == PlyFormat::kBig;
  unsigned char value[8];
  for (std::size_t el = 0; el < header.elements.size(); ++el) {
    const PlyElement& element = header.elements[el];
    // Such entries occupy no bytes, and their count was not limited by the file size check.
    if (element.properties.empty()) continue;
    for (std::uint64_t item = 0; item < element.count; ++item) {
      double point[3] = {};
      for (std::size_t p = 0; p < element.properties.size(); ++p) {
        const PlyProperty& property = element.properties[p];
        if (property.list) {
          if (reader.Bytes(value, property.countType.size) != static_cast<std::size_t>(property.countType.size))
            return e.File("the data ends in " + ItemsText(element, item));
          const double length = Decode(value, property.countType, big);
          // A signed length type can give a negative number. The upper limit keeps the conversion
          // to an integer and the product below in range: 1e12 items of 8 bytes are 8e12 bytes,
          // far inside 64 bits.
          if (length < 0 || length > 1e12) return e.File("a list length out of range in " + ItemsText(element, item));
          if (!SkipBytes(reader, static_cast<std::uint64_t>(length) * property.type.size))
            return e.File("the data ends in " + ItemsText(element, item));
          // x, y and z are known not to be lists, so a list has nothing to give to the point.
          continue;
        }
        if (reader.Bytes(value, property.type.size) != static_cast<std::size_t>(property.type.size))
          return e.File("the data ends in " + ItemsText(element, item));
        if (el == vertex) {
          for (int c = 0; c < 3; ++c)
            if (static_cast<int>(p) == xyz[c]) point[c] = Decode(value, property.type, big);
        }
      }
      if (el == vertex) {
        // Tested once the whole entry is read, since x, y and z may stand in any order among the
        // properties.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
          return e.File("vertex " + std::to_string(item) + ": not a finite number");
        points.Append(point[0], point[1], point[2]);
      }
    }
  }
  // A read error is looked for before the end test, so that it is reported as itself and not as
  // surplus data.
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  if (!reader.AtEnd()) return e.File("more data than the header's elements hold");
  return true;
}

// ---- PCD ----

struct PcdField {
  std::string name;
  ValueType type;
  // Number of values of this type that each point holds for the field; stays 1 when the header has
  // no COUNT line.
  std::uint64_t count = 1;
  std::uint64_t offset = 0;  // in a point's bytes
};

enum class PcdData { kAscii, kBinary, kCompressed };

struct PcdHeader {
  std::vector<PcdField> fields;
  // `points` is always set from width times height; a POINTS line is only compared with it.
  std::uint64_t width = 0, height = 1, points = 0;
  // Bytes of one point, the sum of size times count over the fields.
  std::uint64_t pointSize = 0;
  PcdData data = PcdData::kAscii;
  // Indexes into `fields`, -1 until found. A header that was read successfully has all three set,
  // each naming a field with a count of 1.
  int xyz[3] = {-1, -1, -1};
  bool organised() const { return height > 1; }
};

// Collects the keyword lines in whatever order they come, up to DATA, which ends the header and
// leaves the reader at the data. SIZE, TYPE and COUNT are kept as text until then, because they
// may precede FIELDS and can be matched to it only when everything is known.
bool ReadPcdHeader(CSceneReader& reader, const Errors& e, PcdHeader& header) {
  // The positions in this list are used as fixed indexes into `seen` below (1 is FIELDS, 2 SIZE, 3
  // TYPE, 4 COUNT, 5 WIDTH, 8 POINTS, 9 DATA), so a change of order here must be carried through
  // there.
  static const char* const kKeys[] = {"VERSION", "FIELDS", "SIZE", "TYPE", "COUNT",
                                      "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};
  constexpr int kCount = sizeof kKeys / sizeof kKeys[0];
  std::size_t seen[kCount] = {};  // the line of each keyword
  std::vector<std::string_view> sizes, types, counts;
  std::vector<std::string> sizeText, typeText, countText;
  std::uint64_t pointsValue = 0;
  std::string_view line;
  for (;;) {
    if (!reader.Line(line)) return e.Ended(reader, "the header has no DATA line");
    const std::vector<std::string_view> t = SceneTokens(line);
    const std::size_t n = reader.m_line;
    if (t.empty() || t[0][0] == '#') continue;
    int key = 0;
    while (key < kCount && t[0] != kKeys[key]) ++key;
    if (key == kCount) return e.At(n, "not a PCD header line: " + Quoted(t[0]));
    // Zero in `seen` stands for a keyword not met yet; the stored line numbers also place the
    // errors found after the loop.
    if (seen[key] != 0) return e.At(n, std::string("a second ") + kKeys[key] + " line");
    seen[key] = n;
    const std::string keyName = kKeys[key];
    if (t.size() < 2) return e.At(n, keyName + " without values");
    // Reads the one value of WIDTH, HEIGHT or POINTS. On failure the error is already set, so the
    // caller just returns false.
    const auto single = [&](std::uint64_t& value) {
      return t.size() == 2 && ParseCount(t[1], value) ? true : e.At(n, keyName + " needs one whole number");
    };
    if (keyName == "FIELDS") {
      for (std::size_t i = 1; i < t.size(); ++i) header.fields.push_back({std::string(t[i]), {}, 1, 0});
    } else if (keyName == "SIZE") {
      for (std::size_t i = 1; i < t.size(); ++i) sizeText.emplace_back(t[i]);
    } else if (keyName == "TYPE") {
      for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i] != "I" && t[i] != "U" && t[i] != "F")
          return e.At(n, "unknown field type " + Quoted(t[i]) + " (I, U or F)");
        typeText.emplace_back(t[i]);
      }
    } else if (keyName == "COUNT") {
      for (std::size_t i = 1; i < t.size(); ++i) countText.emplace_back(t[i]);
    } else if (keyName == "WIDTH") {
      if (!single(header.width)) return false;
    } else if (keyName == "HEIGHT") {
      if (!single(header.height)) return false;
    } else if (keyName == "POINTS") {
      if (!single(pointsValue)) return false;
    } else if (keyName == "DATA") {
      if (t.size() != 2) return e.At(n, "expected \"DATA ascii|binary|binary_compressed\"");
      if (t[1] == "ascii") {
        header.data = PcdData::kAscii;
      } else if (t[1] == "binary") {
        header.data = PcdData::kBinary;
      } else if (t[1] == "binary_compressed") {
        header.data = PcdData::kCompressed;
      } else {
        return e.At(n, "unknown DATA " + Quoted(t[1]) + " (ascii, binary or binary_compressed)");
      }
      break;
    }
    // VERSION and VIEWPOINT say nothing the points need.
  }
  // DATA is the only way out of the loop without an error, so its line is known and stands in for
  // keywords that never appeared.
  const std::size_t dataLine = seen[9];
  const std::size_t fieldCount = header.fields.size();
  if (seen[1] == 0) return e.At(dataLine, "no FIELDS line before DATA");
  if (seen[2] == 0) return e.At(dataLine, "no SIZE line before DATA");
  if (seen[3] == 0) return e.At(dataLine, "no TYPE line before DATA");
  if (seen[5] == 0) return e.At(dataLine, "no WIDTH line before DATA");
  // The per-field loop below indexes these lists with the field number, so each must be as long as
  // FIELDS. COUNT is compared only if it was given, HEIGHT and POINTS may be left out too.
  const auto matches = [&](const std::vector<std::string>& values, int key) {
    return values.size() == fieldCount
               ? true
               : e.At(seen[key], std::to_string(values.size()) + " " + kKeys[key] + " values for " +
                                     std::to_string(fieldCount) + " FIELDS");
  };
  if (!matches(sizeText, 2) || !matches(typeText, 3) || (seen[4] != 0 && !matches(countText, 4))) return false;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    PcdField& f = header.fields[i];
    std::uint64_t size = 0;
    if (!ParseCount(sizeText[i], size)) return e.At(seen[2], "SIZE " + Quoted(sizeText[i]) + " is not a whole number");
    // Every TYPE token was checked to be exactly I, U or F when it was read, so its first
    // character is enough.
    const char type = typeText[i][0];
    const bool fits = type == 'F' ? (size == 4 || size == 8) : (size == 1 || size == 2 || size == 4 || size == 8);
    if (!fits)
      return e.At(seen[3], "field " + Quoted(f.name) + " of TYPE " + type + " and SIZE " + sizeText[i] +
                               " (F is 4 or 8 bytes, I and U 1, 2, 4 or 8)");
    f.type = {type == 'F' ? Kind::kFloat : type == 'I' ? Kind::kInt : Kind::kUint, static_cast<int>(size)};
    if (seen[4] != 0 && (!ParseCount(countText[i], f.count) || f.count == 0 || f.count > (1u << 20)))
      return e.At(seen[4], "COUNT " + Quoted(countText[i]) + " is not a whole number from 1 to 1048576");
    // The offset is the size of all the fields before this one. Four fields of 4 bytes with a
    // count of 1 get offsets 0, 4, 8 and 12 and make a point of 16 bytes.
    f.offset = header.pointSize;
    header.pointSize += f.count * size;
    // Checked after each field, not once at the end, so the sum cannot wrap: one field adds at
    // most 1048576 x 8 bytes to a total that was still within the limit.
    if (header.pointSize > (1u << 20)) return e.At(seen[2], "a point of more than 1048576 bytes");
  }
  static const char* const kNames[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < fieldCount; ++i) {
      if (header.fields[i].name != kNames[k]) continue;
      // Only x, y and z have to be unique; other field names may repeat.
      if (header.xyz[k] >= 0) return e.At(seen[1], std::string("two fields ") + kNames[k]);
      header.xyz[k] = static_cast<int>(i);
    }
    if (header.xyz[k] < 0) return e.At(seen[1], std::string("no field ") + kNames[k]);
    // A count other than 1 can come only from a COUNT line, so seen[4] is a real line here. The
    // body readers take exactly one value for each coordinate.
    if (header.fields[header.xyz[k]].count != 1)
      return e.At(seen[4], std::string("field ") + kNames[k] + " has COUNT " +
                               std::to_string(header.fields[header.xyz[k]].count) + ", not 1");
  }
  // Dividing the maximum by the height tests the product without computing it, as an overflowing
  // product would wrap to a small number. A height of 0 is let through first to avoid dividing by
  // it, and gives a cloud of no points.
  if (header.height > 0 && header.width > std::numeric_limits<std::uint64_t>::max() / header.height)
    return e.At(seen[5], "WIDTH x HEIGHT is too large");
  header.points = header.width * header.height;
  if (seen[8] != 0 && pointsValue != header.points)
    return e.At(seen[8], "POINTS " + std::to_string(pointsValue) + " is not WIDTH x HEIGHT, " +
                             std::to_string(header.points));
  return true;
}

// Appends one point of the cloud: a not-a-number point of an organised cloud is skipped.
enum class PointResult { kKept, kSkipped, kNotFinite };

PointResult AddPoint(const PcdHeader& header, const double p[3], CObstaclePoints& points) {
  if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) {
    points.Append(p[0], p[1], p[2]);
    return PointResult::kKept;
  }
  // NaN marks a missing measurement only in a cloud with rows, and only if no coordinate is
  // infinite. With a height of 480, (nan, nan, 1) is skipped but (nan, inf, 1) is an error; with a
  // height of 1 both are errors.
  if (header.organised() && (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) &&
      !std::isinf(p[0]) && !std::isinf(p[1]) && !std::isinf(p[2]))
    return PointResult::kSkipped;
  return PointResult::kNotFinite;
}

bool ReadPcdAscii(CSceneReader& reader, const Errors& e, const PcdHeader& header, CObstaclePoints& points) {
  // Numbers on each line: the sum of the counts, which is larger than the number of fields when a
  // field holds several values.
  std::uint64_t values = 0;
  for (const PcdField& f : header.fields) values += f.count;
  // Token positions differ from field indexes once an earlier field has a count above 1. With
  // counts 3 1 1 1 and x, y, z as the last three fields, their indexes are 1, 2, 3 but their
  // tokens 3, 4, 5.
  std::uint64_t columns[3] = {};  // the token of x, y and z
  std::uint64_t column = 0;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    for (int k = 0; k < 3; ++k)
      if (header.xyz[k] == static_cast<int>(i)) columns[k] = column;
    column += header.fields[i].count;
  }
  const std::string expected = "expected " + std::to_string(values) + " numbers";
  std::string_view line;
  for (std::uint64_t done = 0; done < header.points; ++done) {
    do {
      if (!reader.Line(line))
        return e.Ended(reader, "the data ends after " + std::to_string(done) + " of " +
                                   std::to_string(header.points) + " points");
    } while (IsBlankLine(line));
    const std::vector<std::string_view> t = SceneTokens(line);
    // Each point takes exactly one line, so a line with too few or too many tokens is an error and
    // is never joined to the next.
    if (t.size() != values) return e.At(reader.m_line, expected);
    double p[3] = {};
    for (std::size_t i = 0; i < t.size(); ++i) {
      double value;
      bool finite;
      if (!ParseToken(t[i], value, finite)) return e.At(reader.m_line, expected);
      for (int k = 0; k < 3; ++k)
        if (columns[k] == i) p[k] = value;
    }
    // A skipped point is not an error and still counts towards the declared number.
    if (AddPoint(header, p, points) == PointResult::kNotFinite) return e.At(reader.m_line, "not a finite number");
  }
  // As in ReadPlyAscii, only blank lines may follow, and the reason Line stopped is checked
  // afterwards.
  while (reader.Line(line))
    if (!IsBlankLine(line))
      return e.At(reader.m_line, "more points than POINTS " + std::to_string(header.points));
  if (reader.m_tooLong) return e.At(reader.m_line, "line too long");
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  return true;
}

// The index counts from 0 and includes skipped points, so it is a position in the file, not in the
// obstacle set.
std::string PointText(std::uint64_t i) { return "point " + std::to_string(i) + ": not a finite number"; }

bool ReadPcdBinary(CSceneReader& reader, const Errors& e, const PcdHeader& header, CObstaclePoints& points) {
  if (header.points > 0 && header.pointSize == 0) return e.File("the points have no bytes");
  // Blocks of whole points.
  const std::uint64_t perBlock = std::max<std::uint64_t>(1, (1u << 20) / std::max<std::uint64_t>(1, header.pointSize));
  // Each block is at most 1 MiB and never less than one point: 16-byte points go 65536 at a time.
  // Memory therefore grows with the data that has really arrived, not with the number of points
  // the header claims.
  std::vector<unsigned char> block;
  for (std::uint64_t done = 0; done < header.points;) {
    const std::uint64_t take = std::min(perBlock, header.points - done);
    block.resize(static_cast<std::size_t>(take * header.pointSize));
    const std::size_t got = reader.Bytes(block.data(), block.size());
    if (got != block.size()) {
      if (!reader.Failure().empty()) return e.File(reader.Failure());
      // Dividing the bytes received by the point size counts the whole points of the short block;
      // a partial one at the end is left out.
      return e.File("the data ends after " + std::to_string(done + got / header.pointSize) + " of " +
                    std::to_string(header.points) + " points");
    }
    for (std::uint64_t i = 0; i < take; ++i) {
      const unsigned char* at = block.data() + i * header.pointSize;
      double p[3];
      for (int k = 0; k < 3; ++k) {
        const PcdField& f = header.fields[header.xyz[k]];
        // The last argument is false because the values are read as little-endian.
        p[k] = Decode(at + f.offset, f.type, false);
      }
      if (AddPoint(header, p, points) == PointResult::kNotFinite) return e.File(PointText(done + i));
    }
    done += take;
  }
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  if (!reader.AtEnd()) return e.File("more data than POINTS " + std::to_string(header.points) + " hold");
  return true;
}

// binary_compressed: two 32-bit sizes, then the points' fields one after the other (all the
// points' x, then all their y, ...) compressed with LZF.
bool ReadPcdCompressed(CSceneReader& reader, const Errors& e, const PcdHeader& header, CObstaclePoints& points) {
  unsigned char sizes[8];
  if (reader.Bytes(sizes, 8) != 8) {
    if (!reader.Failure().empty()) return e.File(reader.Failure());
    // A cloud without points may end before the sizes, as there is nothing for them to describe.
    if (header.points == 0) return true;
    return e.File("the compressed data's sizes are missing");
  }
  const auto compressed = static_cast<std::uint64_t>(Decode(sizes, {Kind::kUint, 4}, false));
  const auto plain = static_cast<std::uint64_t>(Decode(sizes + 4, {Kind::kUint, 4}, false));
  // The sizes are stored in 32 bits, so a larger total could not be described by them. The limit
  // also makes the narrowing to unsigned int for lzf_decompress lossless. The point size is not
  // zero here, because the header must have x, y and z.
  if (header.points > std::numeric_limits<std::uint32_t>::max() / header.pointSize)
    return e.File("too many points for binary_compressed data");
  const std::uint64_t need = header.points * header.pointSize;
  if (plain != need)
    return e.File("the compressed data holds " + std::to_string(plain) + " bytes, the " +
                  std::to_string(header.points) + " points need " + std::to_string(need));
  // LZF gives at most about 90 bytes for each byte it reads.
  if (plain / 100 > compressed) return e.File("the compressed data is damaged");
  std::vector<unsigned char> packed;
  while (packed.size() < compressed) {
    const std::size_t had = packed.size();
    // Grows by at most 1 MiB for each read, so a size of several gigabytes in a short file fails
    // at the first missing piece instead of being allocated up front.
    packed.resize(static_cast<std::size_t>(std::min<std::uint64_t>(compressed, had + (1u << 20))));
    const std::size_t want = packed.size() - had;
    if (reader.Bytes(packed.data() + had, want) != want) {
      if (!reader.Failure().empty()) return e.File(reader.Failure());
      return e.File("the compressed data ends after " + std::to_string(had) + " of " + std::to_string(compressed) +
                    " bytes");
    }
  }
  if (!reader.AtEnd()) return e.File("more data after the compressed points");
  // With no points there is no output to unpack, and the compressed bytes have already been read
  // past.
  if (need == 0) return true;
  std::vector<unsigned char> data(static_cast<std::size_t>(need));
  const unsigned int out = lzf_decompress(packed.data(), static_cast<unsigned int>(packed.size()), data.data(),
                                          static_cast<unsigned int>(data.size()));
  // lzf_decompress returns 0 on failure, and `need` is not 0 here, so one comparison catches both
  // an error and a short result.
  if (out != data.size()) return e.File("the compressed data is damaged");
  std::uint64_t starts[3];
  // Each field's values for all points lie together, so a field's array starts at its offset times
  // the number of points. For 100 points of three 4-byte floats, x starts at 0, y at 400 and z at
  // 800, and the y of point 7 is at 428.
  for (int k = 0; k < 3; ++k) starts[k] = header.points * header.fields[header.xyz[k]].offset;
  for (std::uint64_t i = 0; i < header.points; ++i) {
    double p[3];
    for (int k = 0; k < 3; ++k) {
      const PcdField& f = header.fields[header.xyz[k]];
      // The step from point to point is just the value's size, which holds because x, y and z have
      // a count of 1.
      p[k] = Decode(data.data() + starts[k] + i * f.type.size, f.type, false);
    }
    if (AddPoint(header, p, points) == PointResult::kNotFinite) return e.File(PointText(i));
  }
  return true;
}

}  // namespace

// The order matters: counts are checked against the file size first, then a mesh is handed back,
// and only then are x, y and z looked for, so a mesh is not judged by this loader's needs for its
// vertices.
bool LoadPlyCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error,
                  bool& isMesh) {
  isMesh = false;
  const Errors e{path, error};
  CSceneReader reader(file);
  PlyHeader header;
  if (!ReadPlyHeader(reader, e, header)) return false;
  // Counts the file cannot hold are refused here, before the mesh importer allocates for them.
  struct stat status;
  // A size of 0, from a failed fstat or a file that reports none, turns the check below off
  // instead of refusing every count.
  const std::uint64_t size = fstat(fileno(file), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  for (const PlyElement& element : header.elements) {
    std::uint64_t least = 0;  // bytes of one entry at least
    // In text a value takes at least two bytes, a digit and a separator, and a list at least its
    // length; in binary a list counts only the bytes of its length, as it may be empty. Three
    // floats make 12 bytes in binary, so a 1200-byte file allows at most 100 such entries.
    // Comparing with a quotient keeps a huge count from overflowing a product.
    for (const PlyProperty& p : element.properties)
      least += header.format == PlyFormat::kAscii ? 2 : p.list ? p.countType.size : p.type.size;
    if (size > 0 && least > 0 && element.count > size / least)
      return e.At(element.line, "element " + Quoted(element.name) + " has " + std::to_string(element.count) +
                                    " entries, more than the file's " + std::to_string(size) + " bytes hold");
  }
  for (const PlyElement& element : header.elements) {
    if ((element.name == "face" || element.name == "tristrips") && element.count > 0) {
      isMesh = true;
      // `error` is left untouched, so the caller must look at isMesh before treating false as a
      // failure.
      return false;
    }
  }
  std::size_t vertex = 0;
  int xyz[3];
  if (!FindPlyXyz(header, e, vertex, xyz)) return false;
  if (header.format == PlyFormat::kAscii) return ReadPlyAscii(reader, e, header, vertex, xyz, points);
  return ReadPlyBinary(reader, e, header, vertex, xyz, points);
}

// The header decides which of the three body readers runs, and all of them pass their points
// through AddPoint, so the rule for missing points is the same for each encoding.
bool LoadPcdCloud(std::FILE* file, const std::string& path, CObstaclePoints& points, std::string& error) {
  const Errors e{path, error};
  CSceneReader reader(file);
  PcdHeader header;
  if (!ReadPcdHeader(reader, e, header)) return false;
  switch (header.data) {
    case PcdData::kAscii:
      return ReadPcdAscii(reader, e, header, points);
    case PcdData::kBinary:
      return ReadPcdBinary(reader, e, header, points);
    case PcdData::kCompressed:
      return ReadPcdCompressed(reader, e, header, points);
  }
  return false;
}
