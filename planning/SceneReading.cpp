/*
 * Feeds text and binary parsing from one buffer, so a caller can read header lines and then take
 * raw bytes from exactly where the last line ended. Line, Bytes and AtEnd consume or test the span
 * from m_begin to m_end, and Fill refills it. A view from Line points into that buffer, and so do
 * tokens split from it, so use them before the next call that may refill.
 */
#include "SceneReading.h"

#include "NumberText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstring>

bool ParseSceneNumber(const char*& p, const char* end, double& value, bool& finite) {
  const char* begin = p;
  // from_chars rejects a leading '+', so it is skipped here, but not before a second sign: "+-5"
  // stays an error.
  if (begin < end && *begin == '+' && begin + 1 < end && begin[1] != '-' && begin[1] != '+') ++begin;
  const std::from_chars_result r = std::from_chars(begin, end, value);
  if (r.ptr == begin) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is infinite; too small is a tiny or zero value strtod gives.
    const std::string text(begin, r.ptr);
    value = ParseDoubleC(text.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return false;
  }
  finite = std::isfinite(value);
  p = r.ptr;
  return true;
}

std::vector<std::string_view> SceneTokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

CSceneReader::CSceneReader(std::FILE* file) : m_file(file), m_buffer(new char[2 * kBlock]) {}

bool CSceneReader::Fill() {
  if (m_eof) return false;
  // Moving the unread bytes to the front leaves at least a block free, as Line refills only while
  // holding less than a block and Bytes and AtEnd only when nothing is held.
  if (m_begin > 0) {
    std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  const std::size_t got = std::fread(m_buffer.get() + m_end, 1, 2 * kBlock - m_end, m_file);
  if (got == 0) {
    if (std::ferror(m_file)) m_failure = std::strerror(errno);
    m_eof = true;
    return false;
  }
  m_end += got;
  return true;
}

bool CSceneReader::Line(std::string_view& line) {
  std::size_t searched = m_begin;
  for (;;) {
    const char* start = m_buffer.get() + searched;
    const void* newline = std::memchr(start, '\n', m_end - searched);
    if (newline != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(newline) - m_buffer.get());
      if (at - m_begin >= kBlock) break;
      ++m_line;
      std::size_t length = at - m_begin;
      if (length > 0 && m_buffer[m_begin + length - 1] == '\r') --length;
      line = std::string_view(m_buffer.get() + m_begin, length);
      m_begin = at + 1;
      return true;
    }
    if (m_end - m_begin >= kBlock) break;
    searched = m_end;
    const std::size_t held = m_begin;
    // After a read error the held fragment is not returned as a line.
    if (!Fill()) {
      if (!m_failure.empty() || m_begin == m_end) return false;
      // The last line may have no line end.
      ++m_line;
      std::size_t length = m_end - m_begin;
      if (m_buffer[m_begin + length - 1] == '\r') --length;
      line = std::string_view(m_buffer.get() + m_begin, length);
      m_begin = m_end;
      return true;
    }
    // With m_begin 100 and m_end 150, the search resumes at 50 after the move, so no byte is
    // scanned twice.
    searched -= held;  // Fill moved the held bytes to the front
  }
  ++m_line;
  m_tooLong = true;
  return false;
}

std::size_t CSceneReader::Bytes(void* out, std::size_t n) {
  char* to = static_cast<char*>(out);
  std::size_t copied = 0;
  while (copied < n) {
    // Bytes left over from Line are used up before the file is read again.
    if (m_begin == m_end && !Fill()) break;
    const std::size_t take = std::min(n - copied, m_end - m_begin);
    std::memcpy(to + copied, m_buffer.get() + m_begin, take);
    m_begin += take;
    copied += take;
  }
  return copied;
}

bool CSceneReader::AtEnd() { return m_begin == m_end && !Fill(); }
