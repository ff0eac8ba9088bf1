// The goal edits' text rule, GoalTextToInt, against the C library's own
// reading of a decimal integer, saturated into int.
#include "FuzzCheck.h"
#include "GoalText.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The fuzzer runs in the "C" locale, whose blanks GoalTextToInt skips too.
  long long reference = std::strtoll(text.c_str(), nullptr, 10);
  if (reference > INT_MAX) reference = INT_MAX;
  if (reference < INT_MIN) reference = INT_MIN;
  FuzzCheck(GoalTextToInt(text.c_str()) == reference, "atoi rule, saturated");
  return 0;
}
