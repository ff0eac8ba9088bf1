/*
 * Loads a PCD point cloud: the text header is read first, then its DATA line picks one of three
 * readers for the rest of the file. The header pass turns the field list into byte offsets and
 * settles how many points must follow, and the data readers build on those numbers. They take x, y
 * and z out of each point's fields and let AddPoint keep, skip or refuse the point; data left over
 * after the last point is an error. One reader object carries the file position from header to
 * data, so the two passes must run in that order.
 */
#include "PcdFile.h"

#include "SceneReading.h"

#include <lzf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

using namespace scene;

namespace {

// ---- PCD ----

struct PcdField {
  std::string name;
  ValueType type;
  std::uint64_t count = 1;
  // A running sum over the fields before it: x, y, z and a fourth field of 4 bytes each lie at 0,
  // 4, 8 and 12. In compressed data the same number times the point count is where the field's
  // block starts.
  std::uint64_t offset = 0;  // in a point's bytes
};

enum class PcdData { kAscii, kBinary, kCompressed };

// The defaults cover the optional lines: without HEIGHT the cloud is a single row. The point count
// is computed from WIDTH and HEIGHT, and a POINTS line only has to agree with it.
struct PcdHeader {
  std::vector<PcdField> fields;
  std::uint64_t width = 0, height = 1, points = 0;
  std::uint64_t pointSize = 0;
  PcdData data = PcdData::kAscii;
  // Indexes into fields, -1 until found. ReadPcdHeader succeeds only with all three set, so the
  // data readers use them as indexes without a test.
  int xyz[3] = {-1, -1, -1};
  bool organised() const { return height > 1; }
};

// Gathers the lines in whatever order they come, up to DATA, and only then checks them against
// each other, because SIZE, TYPE or COUNT may stand before FIELDS.
bool ReadPcdHeader(CSceneReader& reader, const Errors& e, PcdHeader& header) {
  // The order matters: the checks after the loop name a keyword by its position here, such as
  // seen[4] for COUNT and seen[9] for DATA.
  static const char* const kKeys[] = {"VERSION", "FIELDS", "SIZE", "TYPE", "COUNT",
                                      "WIDTH",   "HEIGHT", "VIEWPOINT", "POINTS", "DATA"};
  constexpr int kCount = sizeof kKeys / sizeof kKeys[0];
  // 0 means the keyword has not been met, which serves to find both repeated and missing lines.
  // The number is kept so that a later check can blame the right line.
  std::size_t seen[kCount] = {};  // the line of each keyword
  std::vector<std::string_view> sizes, types, counts;
  // The tokens are views into the current line, so what is needed after the loop is copied.
  // Conversion to numbers also waits until then, when each value can be matched to its field.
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
    if (seen[key] != 0) return e.At(n, std::string("a second ") + kKeys[key] + " line");
    seen[key] = n;
    const std::string keyName = kKeys[key];
    if (t.size() < 2) return e.At(n, keyName + " without values");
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
      // Reading lines has to stop here: in binary data the very next byte already belongs to the
      // points.
      break;
    }
    // VERSION and VIEWPOINT say nothing the points need.
  }
  const std::size_t dataLine = seen[9];
  const std::size_t fieldCount = header.fields.size();
  if (seen[1] == 0) return e.At(dataLine, "no FIELDS line before DATA");
  if (seen[2] == 0) return e.At(dataLine, "no SIZE line before DATA");
  if (seen[3] == 0) return e.At(dataLine, "no TYPE line before DATA");
  if (seen[5] == 0) return e.At(dataLine, "no WIDTH line before DATA");
  const auto matches = [&](const std::vector<std::string>& values, int key) {
    return values.size() == fieldCount
               ? true
               : e.At(seen[key], std::to_string(values.size()) + " " + kKeys[key] + " values for " +
                                     std::to_string(fieldCount) + " FIELDS");
  };
  // COUNT is the only one of the three that may be missing; each field then keeps its count of 1.
  if (!matches(sizeText, 2) || !matches(typeText, 3) || (seen[4] != 0 && !matches(countText, 4))) return false;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    PcdField& f = header.fields[i];
    std::uint64_t size = 0;
    if (!ParseCount(sizeText[i], size)) return e.At(seen[2], "SIZE " + Quoted(sizeText[i]) + " is not a whole number");
    // One letter is enough, since the loop above let only I, U and F through.
    const char type = typeText[i][0];
    const bool fits = type == 'F' ? (size == 4 || size == 8) : (size == 1 || size == 2 || size == 4 || size == 8);
    if (!fits)
      return e.At(seen[3], "field " + Quoted(f.name) + " of TYPE " + type + " and SIZE " + sizeText[i] +
                               " (F is 4 or 8 bytes, I and U 1, 2, 4 or 8)");
    f.type = {type == 'F' ? Kind::kFloat : type == 'I' ? Kind::kInt : Kind::kUint, static_cast<int>(size)};
    if (seen[4] != 0 && (!ParseCount(countText[i], f.count) || f.count == 0 || f.count > (1u << 20)))
      return e.At(seen[4], "COUNT " + Quoted(countText[i]) + " is not a whole number from 1 to 1048576");
    // The offset is taken before the field's own bytes are added. The total is tested after each
    // field, and one field adds at most 1048576 x 8 bytes, so the sum cannot overflow before the
    // limit catches it.
    f.offset = header.pointSize;
    header.pointSize += f.count * size;
    if (header.pointSize > (1u << 20)) return e.At(seen[2], "a point of more than 1048576 bytes");
  }
  static const char* const kNames[3] = {"x", "y", "z"};
  // The inner loop goes on after a match so that a second field of the same name is noticed;
  // otherwise it would be unclear which one holds the coordinate.
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < fieldCount; ++i) {
      if (header.fields[i].name != kNames[k]) continue;
      if (header.xyz[k] >= 0) return e.At(seen[1], std::string("two fields ") + kNames[k]);
      header.xyz[k] = static_cast<int>(i);
    }
    if (header.xyz[k] < 0) return e.At(seen[1], std::string("no field ") + kNames[k]);
    // With a single value per coordinate, the readers can use the field's offset, or its column,
    // directly. A count other than 1 can only come from a COUNT line, so seen[4] is set here.
    if (header.fields[header.xyz[k]].count != 1)
      return e.At(seen[4], std::string("field ") + kNames[k] + " has COUNT " +
                               std::to_string(header.fields[header.xyz[k]].count) + ", not 1");
  }
  // Dividing instead of multiplying finds the overflow before it happens, and the test for 0 keeps
  // the division valid. HEIGHT 0 passes and gives a cloud of no points.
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

// Decides about a point for all three data formats, so they agree on what is skipped. The caller
// words the error, because only it knows whether to name a line or a point.
PointResult AddPoint(const PcdHeader& header, const double p[3], CObstaclePoints& points) {
  if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) {
    points.Append(p[0], p[1], p[2]);
    return PointResult::kKept;
  }
  // An infinite value is refused even beside a not-a-number one: in an organised cloud (NaN, 1, 2)
  // is skipped, but (NaN, inf, 2) is an error. With HEIGHT 1 both are errors.
  if (header.organised() && (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) &&
      !std::isinf(p[0]) && !std::isinf(p[1]) && !std::isinf(p[2]))
    return PointResult::kSkipped;
  return PointResult::kNotFinite;
}

bool ReadPcdAscii(CSceneReader& reader, const Errors& e, const PcdHeader& header, CObstaclePoints& points) {
  std::uint64_t values = 0;
  for (const PcdField& f : header.fields) values += f.count;
  // A field takes as many tokens as its COUNT, so columns differ from field indexes: after a first
  // field of COUNT 3, fields x, y and z are at tokens 3, 4 and 5.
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
    // Blank lines between points are passed over and do not count as points.
    do {
      if (!reader.Line(line))
        return e.Ended(reader, "the data ends after " + std::to_string(done) + " of " +
                                   std::to_string(header.points) + " points");
    } while (IsBlankLine(line));
    const std::vector<std::string_view> t = SceneTokens(line);
    if (t.size() != values) return e.At(reader.m_line, expected);
    double p[3] = {};
    // Tokens of unused fields must be numbers too. Whether a value is finite is left to AddPoint,
    // which looks at x, y and z alone, so a not-a-number in another field does no harm.
    for (std::size_t i = 0; i < t.size(); ++i) {
      double value;
      bool finite;
      if (!ParseToken(t[i], value, finite)) return e.At(reader.m_line, expected);
      for (int k = 0; k < 3; ++k)
        if (columns[k] == i) p[k] = value;
    }
    if (AddPoint(header, p, points) == PointResult::kNotFinite) return e.At(reader.m_line, "not a finite number");
  }
  while (reader.Line(line))
    if (!IsBlankLine(line))
      return e.At(reader.m_line, "more points than POINTS " + std::to_string(header.points));
  // The loop above also ends on an overlong line or a read failure, so both are ruled out before
  // the end of the lines counts as the end of the data.
  if (reader.m_tooLong) return e.At(reader.m_line, "line too long");
  if (!reader.Failure().empty()) return e.File(reader.Failure());
  return true;
}

// Binary data has no lines to name, so errors give the point's index in the file, counted from 0
// and including skipped points.
std::string PointText(std::uint64_t i) { return "point " + std::to_string(i) + ": not a finite number"; }

bool ReadPcdBinary(CSceneReader& reader, const Errors& e, const PcdHeader& header, CObstaclePoints& points) {
  if (header.points > 0 && header.pointSize == 0) return e.File("the points have no bytes");
  // Blocks of whole points.
  const std::uint64_t perBlock = std::max<std::uint64_t>(1, (1u << 20) / std::max<std::uint64_t>(1, header.pointSize));
  // Memory stays at about 1 MiB whatever the header claims: points of 16 bytes come 65536 at a
  // time. A count that is too high fails at the first short read.
  std::vector<unsigned char> block;
  for (std::uint64_t done = 0; done < header.points;) {
    const std::uint64_t take = std::min(perBlock, header.points - done);
    block.resize(static_cast<std::size_t>(take * header.pointSize));
    const std::size_t got = reader.Bytes(block.data(), block.size());
    if (got != block.size()) {
      if (!reader.Failure().empty()) return e.File(reader.Failure());
      // Only whole points count: 40 bytes of 16-byte points add 2 to those done.
      return e.File("the data ends after " + std::to_string(done + got / header.pointSize) + " of " +
                    std::to_string(header.points) + " points");
    }
    for (std::uint64_t i = 0; i < take; ++i) {
      const unsigned char* at = block.data() + i * header.pointSize;
      double p[3];
      for (int k = 0; k < 3; ++k) {
        const PcdField& f = header.fields[header.xyz[k]];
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
    // A cloud without points may leave out the sizes as well.
    if (header.points == 0) return true;
    return e.File("the compressed data's sizes are missing");
  }
  const auto compressed = static_cast<std::uint64_t>(Decode(sizes, {Kind::kUint, 4}, false));
  const auto plain = static_cast<std::uint64_t>(Decode(sizes + 4, {Kind::kUint, 4}, false));
  // Keeps the product below within 32 bits, the width of the stored sizes and of the lengths given
  // to lzf_decompress. pointSize is not 0 here, as x, y and z take at least a byte each.
  if (header.points > std::numeric_limits<std::uint32_t>::max() / header.pointSize)
    return e.File("too many points for binary_compressed data");
  const std::uint64_t need = header.points * header.pointSize;
  if (plain != need)
    return e.File("the compressed data holds " + std::to_string(plain) + " bytes, the " +
                  std::to_string(header.points) + " points need " + std::to_string(need));
  // LZF gives at most about 90 bytes for each byte it reads.
  if (plain / 100 > compressed) return e.File("the compressed data is damaged");
  std::vector<unsigned char> packed;
  // Grows by at most 1 MiB per read, so a compressed size far beyond the file's end fails early
  // instead of allocating all of it at once.
  while (packed.size() < compressed) {
    const std::size_t had = packed.size();
    packed.resize(static_cast<std::size_t>(std::min<std::uint64_t>(compressed, had + (1u << 20))));
    const std::size_t want = packed.size() - had;
    if (reader.Bytes(packed.data() + had, want) != want) {
      if (!reader.Failure().empty()) return e.File(reader.Failure());
      return e.File("the compressed data ends after " + std::to_string(had) + " of " + std::to_string(compressed) +
                    " bytes");
    }
  }
  if (!reader.AtEnd()) return e.File("more data after the compressed points");
  if (need == 0) return true;
  std::vector<unsigned char> data(static_cast<std::size_t>(need));
  const unsigned int out = lzf_decompress(packed.data(), static_cast<unsigned int>(packed.size()), data.data(),
                                          static_cast<unsigned int>(data.size()));
  // lzf_decompress returns 0 on an error. As need is not 0 here, this one comparison catches both
  // an error and too short a result.
  if (out != data.size()) return e.File("the compressed data is damaged");
  std::uint64_t starts[3];
  // With 100 points of three 4-byte fields the blocks start at 0, 400 and 800, so y of point 5 is
  // at 400 + 5 x 4 = 420. The step is one value's size because x, y and z have COUNT 1.
  for (int k = 0; k < 3; ++k) starts[k] = header.points * header.fields[header.xyz[k]].offset;
  for (std::uint64_t i = 0; i < header.points; ++i) {
    double p[3];
    for (int k = 0; k < 3; ++k) {
      const PcdField& f = header.fields[header.xyz[k]];
      p[k] = Decode(data.data() + starts[k] + i * f.type.size, f.type, false);
    }
    if (AddPoint(header, p, points) == PointResult::kNotFinite) return e.File(PointText(i));
  }
  return true;
}


}  // namespace

// Points are appended as they are read, so after an error in the data `points` may already hold
// those before it.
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
