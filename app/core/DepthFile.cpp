/*
 * Turns a DepthFrame into text or PNG and turns the text back into a frame. Both writers check the
 * image's size first and then write through a CAtomicFile, whose destructor removes the temporary
 * file when they return early. Reading runs from ReadDepthFile, which loads the text, through
 * ParseDepthText to ParseHeader, which fixes the width and height that the rows are then held to.
 * A refusal carries one line of text back to the caller.
 */
#include "DepthFile.h"

#include "NumberText.h"
#include "TextFile.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Images up to this size on each side; a larger file is refused before it is read.
constexpr int kMostSide = 4096;
// For the largest image, 4096 x 4096, this leaves about 32 bytes of text per depth.
constexpr long kMostBytes = 512L << 20;

bool Refuse(WriteFailure* failure, const std::string& reason, int err = 0) {
  if (failure != nullptr) *failure = WriteFailure{reason, err};
  return false;
}

// The line end is not among these: ParseDepthText cuts the text at '\n', and a '\r' before it
// counts as a blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One number of the C locale's form, with an optional '+' (as writers put before exponents' numbers).
bool ParseValue(const char*& p, const char* end, double& value) {
  while (p < end && IsBlank(*p)) ++p;
  // from_chars takes no leading '+', so it is stepped over here.
  const char* begin = p;
  if (begin < end && *begin == '+') ++begin;
  const std::from_chars_result r = std::from_chars(begin, end, value);
  // A value beyond a double's range, such as 1e999, is refused too. "nan" and "inf" do parse, so
  // callers test the value themselves.
  if (r.ptr == begin || r.ec != std::errc()) return false;
  // A number must end at a blank or at the end of the line: "1.5x" is refused, not read as 1.5. On
  // failure p stays at the offending word.
  if (r.ptr < end && !IsBlank(*r.ptr)) return false;
  p = r.ptr;
  return true;
}

struct HeaderKey {
  const char* name;
  int count;
};
// A field's place here is its row in ParseHeader's `values`, which is read by fixed index (0 width
// to 9 right), so a new field goes at the end. No count may exceed that array's 6 columns.
constexpr HeaderKey kKeys[] = {{"width", 1}, {"height", 1}, {"fx", 1},     {"fy", 1},   {"cx", 1}, {"cy", 1},
                               {"camera", 3}, {"tilt", 1},  {"left", 6}, {"right", 6}};
constexpr int kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);

// Takes the fields in whatever order they come, and fills `frame` once all checks have passed, so
// a refused header leaves it unchanged.
bool ParseHeader(std::string_view line, DepthFrame& frame, std::string& what) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  constexpr std::string_view kMagic = "# kelvara-depth 1";
  // The format's number must be a whole word: "# kelvara-depth 10" starts with the magic but is
  // refused.
  if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && !IsBlank(line[kMagic.size()]))) {
    what = "expected the header \"# kelvara-depth 1 width W height H fx FX fy FY cx CX cy CY camera X Y Z tilt T "
           "left A1..A6 right A1..A6\"";
    return false;
  }
  double values[kKeyCount][6] = {};
  bool seen[kKeyCount] = {};
  const char* p = line.data() + kMagic.size();
  const char* end = line.data() + line.size();
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) break;
    const char* word = p;
    while (p < end && !IsBlank(*p)) ++p;
    const std::string_view name(word, p - word);
    int k = 0;
    while (k < kKeyCount && name != kKeys[k].name) ++k;
    if (k == kKeyCount) {
      // A name is quoted in full only while it is short: the message is one console line.
      what = "unknown header field '" + std::string(name.substr(0, 40)) + (name.size() > 40 ? "...'" : "'");
      return false;
    }
    if (seen[k]) {
      what = "header field '" + std::string(name) + "' given twice";
      return false;
    }
    seen[k] = true;
    for (int i = 0; i < kKeys[k].count; ++i)
      if (!ParseValue(p, end, values[k][i]) || !std::isfinite(values[k][i])) {
        what = "header field '" + std::string(name) + "' expects " + std::to_string(kKeys[k].count) +
               (kKeys[k].count == 1 ? " finite number" : " finite numbers");
        return false;
      }
  }
  // Every field is required; there are no defaults.
  for (int k = 0; k < kKeyCount; ++k)
    if (!seen[k]) {
      what = std::string("header field '") + kKeys[k].name + "' is missing";
      return false;
    }
  const double w = values[0][0], h = values[1][0];
  // Checked as doubles, before the casts to int below: 640.5 is refused, and so is a number too
  // large for an int.
  if (w != std::floor(w) || h != std::floor(h) || w < 1 || h < 1 || w > kMostSide || h > kMostSide) {
    what = "width and height must be whole numbers from 1 to " + std::to_string(kMostSide);
    return false;
  }
  if (!(values[2][0] > 0 && values[3][0] > 0)) {
    what = "fx and fy must be positive";
    return false;
  }
  if (std::abs(values[7][0]) > 90) {
    what = "tilt must lie within -90..90 degrees";
    return false;
  }
  DepthCamera& c = frame.camera;
  c.width = static_cast<int>(w);
  c.height = static_cast<int>(h);
  c.fx = values[2][0];
  c.fy = values[3][0];
  c.cx = values[4][0];
  c.cy = values[5][0];
  c.position = cv::Vec3d(values[6][0], values[6][1], values[6][2]);
  c.tiltDeg = values[7][0];
  for (int i = 0; i < 6; ++i) {
    frame.left[i] = values[8][i];
    frame.right[i] = values[9][i];
  }
  return true;
}

}  // namespace

std::string DepthFileHeader(const DepthFrame& frame) {
  const DepthCamera& c = frame.camera;
  std::string out = "# kelvara-depth 1 width " + std::to_string(c.width) + " height " + std::to_string(c.height);
  // Names and counts must agree with kKeys, or ParseHeader refuses what is written here.
  auto field = [&](const char* name, const double* v, int n) {
    out += ' ';
    out += name;
    for (int i = 0; i < n; ++i) {
      out += ' ';
      AppendNumber(out, v[i], 17);
    }
  };
  field("fx", &c.fx, 1);
  field("fy", &c.fy, 1);
  field("cx", &c.cx, 1);
  field("cy", &c.cy, 1);
  const double position[3] = {c.position[0], c.position[1], c.position[2]};
  field("camera", position, 3);
  field("tilt", &c.tiltDeg, 1);
  field("left", frame.left, 6);
  field("right", frame.right, 6);
  return out;
}

bool WriteDepthFile(const std::string& path, const DepthFrame& frame, const std::vector<std::string>& inputs,
                    WriteFailure* failure) {
  const int w = frame.camera.width, h = frame.camera.height;
  // The loops below index by width and height, so the two must match the vector. The cast makes
  // the product a size_t.
  if (frame.depth.size() != static_cast<std::size_t>(w) * h)
    return Refuse(failure, "the image holds " + std::to_string(frame.depth.size()) + " depths, not " +
                               std::to_string(w) + " x " + std::to_string(h));
  std::string text = DepthFileHeader(frame);
  text += '\n';
  // Room for four digits and a separator, as in "1500 "; longer depths just make the string grow.
  text.reserve(text.size() + frame.depth.size() * 5);
  char number[32];
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const double d = frame.depth[static_cast<std::size_t>(row) * w + col];
      // NaN, infinite and negative depths become 0, no return, as does a depth under 0.5 mm. The
      // cap comes before lround, whose result must fit a long.
      const long mm = std::isfinite(d) && d > 0 ? std::lround(std::min(d, 1e12)) : 0;
      if (col > 0) text += ' ';
      const std::to_chars_result r = std::to_chars(number, number + sizeof(number), mm);
      text.append(number, r.ptr);
    }
    text += '\n';
  }
  // Opened once the text is complete, so the temporary file exists no longer than the writing
  // takes.
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  if (std::fwrite(text.data(), 1, text.size(), file.File()) != text.size()) {
    // Kept at once, because later library calls may change errno.
    const int err = errno;
    return Refuse(failure, std::strerror(err), err);
  }
  return file.Commit(failure);
}

DepthFileRead ReadDepthFile(const std::string& path, DepthFrame& frame, std::string& error) {
  std::string why;
  std::FILE* f = OpenRegularFile(path, "rb", &why);
  if (f == nullptr) {
    error = path + ": " + why;
    return DepthFileRead::kCannotOpen;
  }
  std::string text;
  char block[1 << 16];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof(block), f)) > 0) {
    // Tested before the block is appended, so the text held never passes the limit.
    if (text.size() + got > static_cast<std::size_t>(kMostBytes)) {
      std::fclose(f);
      error = path + ": larger than 512 MiB";
      return DepthFileRead::kMalformed;
    }
    text.append(block, got);
  }
  // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be asked
  // before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = path + ": cannot be read";
    return DepthFileRead::kCannotOpen;
  }

  return ParseDepthText(text, path, frame, error);
}

DepthFileRead ParseDepthText(std::string_view text, const std::string& path, DepthFrame& frame, std::string& error) {
  std::string why;
  const char* p = text.data();
  const char* end = p + text.size();
  int lineNumber = 0;
  // Drops the rows read so far, so a refused file leaves no partial image. lineNumber counts from
  // 1 and includes the skipped lines.
  auto malformed = [&](const std::string& what) {
    error = path + ":" + std::to_string(lineNumber) + ": " + what;
    frame.depth.clear();
    return DepthFileRead::kMalformed;
  };
  // The next line that is neither blank nor a comment (the header is taken first).
  bool header = true;
  auto nextLine = [&](std::string_view& line) {
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', end - p));
      // The last line may lack its '\n'.
      if (eol == nullptr) eol = end;
      line = std::string_view(p, eol - p);
      p = eol < end ? eol + 1 : end;
      ++lineNumber;
      std::size_t first = 0;
      while (first < line.size() && IsBlank(line[first])) ++first;
      if (first == line.size()) continue;
      // The header itself starts with '#', so comments are skipped only after it. A comment placed
      // before the header is taken for the header and refused.
      if (line[first] == '#' && !header) continue;
      return true;
    }
    return false;
  };
  std::string_view line;
  if (!nextLine(line)) return DepthFileRead::kEmpty;
  header = false;
  if (!ParseHeader(line, frame, why)) return malformed(why);
  const int w = frame.camera.width, h = frame.camera.height;
  // The rows fill it as they are read: a header alone claims no memory.
  frame.depth.clear();
  // A depth takes at least a digit and a separator, so the text's length bounds the count: 200
  // bytes reserve at most 101 depths, whatever size the header names.
  frame.depth.reserve(std::min(static_cast<std::size_t>(w) * h, text.size() / 2 + 1));
  for (int row = 0; row < h; ++row) {
    if (!nextLine(line)) {
      ++lineNumber;  // where the row was due
      return malformed("expected " + std::to_string(h) + " rows of depths, found " + std::to_string(row));
    }
    const char* q = line.data();
    const char* lineEnd = q + line.size();
    for (int col = 0; col < w; ++col) {
      double d;
      if (!ParseValue(q, lineEnd, d)) {
        while (q < lineEnd && IsBlank(*q)) ++q;
        // ParseValue fails both at the line's end and at a bad word. With a width of 4, "1 2"
        // gives "expected 4 depths, found 2", and "1 2 x" gives "depth 3 is not a number".
        return malformed(q == lineEnd ? "expected " + std::to_string(w) + " depths, found " + std::to_string(col)
                                      : "depth " + std::to_string(col + 1) + " is not a number (or out of range)");
      }
      // Put as a negation so that NaN, which compares false, is refused as well.
      if (!(d >= 0 && d <= 1e9))
        return malformed("depth " + std::to_string(col + 1) + " must be a distance in mm from 0 (no return) to 1e9");
      frame.depth.push_back(static_cast<float>(d));
    }
    while (q < lineEnd && IsBlank(*q)) ++q;
    if (q < lineEnd) return malformed("more than " + std::to_string(w) + " depths");
  }
  // Blank lines and comments may still follow the last row.
  if (nextLine(line)) return malformed("more than " + std::to_string(h) + " rows of depths");
  return DepthFileRead::kImage;
}

bool WriteDepthPng(const std::string& path, const DepthFrame& frame, const std::vector<std::string>& inputs,
                   WriteFailure* failure, std::size_t* beyond, bool view) {
  const int w = frame.camera.width, h = frame.camera.height;
  if (frame.depth.size() != static_cast<std::size_t>(w) * h) return Refuse(failure, "the image has the wrong size");
  // The picture's scale: from the nearest return to the farthest.
  double nearest = HUGE_VAL, farthest = 0;
  std::size_t tooFar = 0;
  for (const float d : frame.depth) {
    // Pixels without a return must not set the scale.
    if (!(std::isfinite(d) && d > 0)) continue;
    nearest = std::min(nearest, static_cast<double>(d));
    farthest = std::max(farthest, static_cast<double>(d));
    if (d > kDepthPngMostMm) ++tooFar;
  }
  // The picture scales all distances into its range, so it loses none.
  if (beyond != nullptr) *beyond = view ? 0 : tooFar;
  CAtomicFile file;
  if (!file.Open(path, inputs, failure)) return false;
  // With no handlers given, libpng reports an error by jumping to the setjmp below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, &info);
    return Refuse(failure, "the PNG writer could not be set up");
  }
  const int bytes = view ? 1 : 2;
  // Made before setjmp: a longjmp runs no destructors, so nothing that owns memory may be created
  // between setjmp and the png calls.
  std::vector<png_byte> row(bytes * static_cast<std::size_t>(w));
  // Reached a second time when a png call fails; returning then lets `file` discard the temporary
  // file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Refuse(failure, "the PNG could not be written");
  }
  png_init_io(png, file.File());
  png_set_IHDR(png, info, w, h, 8 * bytes, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // With a single distance, or no return at all, the span would be unusable as a divisor; 1 makes
  // a lone distance white.
  const double span = farthest > nearest ? farthest - nearest : 1.0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const double d = frame.depth[static_cast<std::size_t>(r) * w + c];
      const bool returned = std::isfinite(d) && d > 0;
      if (view) {
        // Runs from 255 down to 64, so the farthest return still differs from 0, no return. With
        // returns from 500 to 1500 mm, 1000 mm gives 255 - 95.5 = 159.5, rounded to 160.
        row[c] = returned ? static_cast<png_byte>(std::lround(255 - 191 * (d - nearest) / span)) : 0;
        continue;
      }
      // The limit is applied before rounding, so the result fits 16 bits. 1500 is stored as the
      // bytes 5 and 220 (5 * 256 + 220).
      const long mm = returned && d <= kDepthPngMostMm ? std::lround(d) : 0;
      row[2 * c] = static_cast<png_byte>(mm >> 8);  // PNG stores big endian
      row[2 * c + 1] = static_cast<png_byte>(mm & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // libpng wrote through the same FILE, so what is still buffered there is flushed, and its errors
  // are found, here.
  return file.Commit(failure);
}
