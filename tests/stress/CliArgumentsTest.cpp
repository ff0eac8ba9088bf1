/*
 * Calls the command line's code in-process: one test hands texts straight to the integer parsers,
 * the other sends a whole command through CliMain and checks its exit code and stderr text.
 */
#include "Cli.h"
#include "StressSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {
int Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "kelvara-cli");
  std::vector<char*> argv;
  // The pointers reach into the strings of args, so the program name is inserted first; a later
  // insert could move them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return CliMain(static_cast<int>(args.size()), argv.data());
}
}  // namespace

// Numbers on kelvara-cli's command line: one optional sign, digits, in range.
TEST(HostileValues, CliIntegersTakeOneSignAtMost) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"+-1000", false, 0}, {"-+5", false, 0},      {"++5", false, 0},
      {"+", false, 0},      {"-", false, 0},        {"+7", true, 7},
      {"-0", true, 0},      {"-2147483648", true, INT_MIN}, {"2147483648", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a parser that returns true without storing a value fails the
    // comparison below.
    int v = 12345;
    EXPECT_EQ(ParseInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  std::uint32_t u = 0;
  EXPECT_FALSE(ParseU32("+5", u));
  EXPECT_FALSE(ParseU32("-1", u));
  // 2^32, one past the largest 32-bit unsigned value.
  EXPECT_FALSE(ParseU32("4294967296", u));
}

// A goal with a doubled sign is a usage error, before any run starts.
TEST(HostileValues, CliRunRefusesADoubleSignBeforeStarting) {
  RunDirectory dir;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cli({"run", "--left", "+-500", "200", "1000"}), kExitUsage);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("+-500"), std::string::npos);
}
