#include "NumberText.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t CLocale() {
  // Made once and never freed: every thread may use it for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

void Append(std::string& out, double value, std::chars_format format, int precision) {
  // "%.{p}f" of the largest double needs 309 digits, a sign, a point and p more.
  const std::size_t at = out.size();
  out.resize(at + 312 + static_cast<std::size_t>(precision > 0 ? precision : 0));
  const std::to_chars_result r = std::to_chars(out.data() + at, out.data() + out.size(), value, format, precision);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

}  // namespace

std::string FormatNumber(double value, int precision) {
  std::string out;
  AppendNumber(out, value, precision);
  return out;
}

void AppendNumber(std::string& out, double value, int precision) {
  Append(out, value, std::chars_format::general, precision);
}

std::string FormatFixed(double value, int precision) {
  std::string out;
  Append(out, value, std::chars_format::fixed, precision);
  return out;
}

double ParseDoubleC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

float ParseFloatC(const char* text, char** end) { return strtof_l(text, end, CLocale()); }

CClassicNumberScope::CClassicNumberScope() : m_previous(uselocale(CLocale())) {}

CClassicNumberScope::~CClassicNumberScope() { uselocale(static_cast<locale_t>(m_previous)); }
