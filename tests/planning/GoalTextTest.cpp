/*
 * Checks that GoalTextToInt skips leading white space, takes an optional sign and digits up to the
 * first other character, and clamps to the int range.
 */
#include "GoalText.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(GoalText, ReadsLikeAtoiAndSaturates) {
  const struct {
    const char* text;
    int mm;
  } cases[] = {
      {"500", 500},          {"-250", -250},        {"12.7", 12},
      {"abc", 0},            {"", 0},               {"  +42mm", 42},
      {"\t\n-7", -7},        {"- 5", 0},            {"+", 0},
      {"007", 7},            {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX}, {"-2147483649", INT_MIN}, {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(GoalTextToInt(c.text), c.mm) << '"' << c.text << '"';
  // Null gives 0, the same as text without digits.
  EXPECT_EQ(GoalTextToInt(nullptr), 0);
}

}  // namespace
