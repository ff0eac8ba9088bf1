#pragma once

#include <string>

// Numbers as text in the C locale's format (a decimal point, no grouping),
// whatever locale the process or the calling thread runs in: a Python caller
// may have set a decimal-comma locale, and Qt takes the user's.

// printf's "%.{precision}g" of value ("nan", "inf" and "-inf" as printf
// writes them).
std::string FormatNumber(double value, int precision = 9);
// The same appended to `out`.
void AppendNumber(std::string& out, double value, int precision = 9);
// printf's "%.{precision}f" of value.
std::string FormatFixed(double value, int precision);

// strtod and strtof as they read in the C locale: leading white space, a
// sign, decimal or hexadecimal digits, "inf", "nan"; *end after the number
// (at text when there is none); out of range as strtod gives it (±HUGE_VAL,
// or a tiny or zero value).
double ParseDoubleC(const char* text, char** end);
float ParseFloatC(const char* text, char** end);

// For the length of a scope the calling thread formats and reads in the C
// locale (printf, scanf, strtod): for console lines and messages whose
// printf-style formats are theirs. Threads are untouched.
class CClassicNumberScope {
 public:
  CClassicNumberScope();
  ~CClassicNumberScope();
  CClassicNumberScope(const CClassicNumberScope&) = delete;
  CClassicNumberScope& operator=(const CClassicNumberScope&) = delete;

 private:
  void* m_previous;
};
