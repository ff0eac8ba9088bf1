#include "GoalText.h"

#include <climits>

int GoalTextToInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  // The blanks of the C locale, independent of the process's locale.
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  // Accumulated towards the sign's side so that INT_MIN itself fits.
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > kLimit) value = kLimit;
    ++p;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}
