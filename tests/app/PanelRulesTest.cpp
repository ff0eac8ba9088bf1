/*
 * Pins, without opening a window, the rules that turn typed text, slider positions, program
 * arguments and jog button indexes into values. A step goes from text through StepFromText to
 * SliderPositionForStep, and back from a position through StepText or StepFromSliderPosition. The
 * tests share no state and can run in any order; SCOPED_TRACE names the table row that failed.
 */
#include "PanelRules.h"

#include "GoalText.h"

#include "KelvaraSim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(StepRules, TypedTextSetsPositionAndStep) {
  struct Case {
    const char* text;
    int position;  // where the slider goes (clamped by the slider)
    double step;   // the step in effect until the slider draws itself
  };
  const Case cases[] = {
      {"0.05", 50, 0.05},      {"0.0005", 1, 0.0005},  {"abc", 1, 0.0},
      {"0.0555", 55, 0.0555},  {"0.0109", 10, 0.0109}, {"0.100", 100, 0.1},
      {"1e308", 100, 1e308},   {"-", 1, 0.0},          {"-0.01", 1, -0.01},
      {" 0.02xyz", 20, 0.02},  {"", 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const double v = StepFromText(c.text);
    EXPECT_DOUBLE_EQ(v, c.step);
    // The position is the step times 1000, cut down rather than rounded: 0.0555 gives 55.5 and
    // position 55, 0.0109 gives 10.9 and position 10.
    EXPECT_EQ(SliderPositionForStep(v), c.position);
  }
  EXPECT_DOUBLE_EQ(TypedStepInEffect(0.0109), 0.0109);
  EXPECT_DOUBLE_EQ(TypedStepInEffect(1e308), 0.1);
  // NaN compares unequal to everything, so equality with 0.0 also proves that no NaN gets through.
  EXPECT_EQ(TypedStepInEffect(std::nan("")), 0.0);  // left out by the simulation
  EXPECT_EQ(TypedStepInEffect(HUGE_VAL), 0.0);
  // Converting NaN or an infinity straight to int is undefined in C++, so each needs a chosen end
  // of the range.
  EXPECT_EQ(SliderPositionForStep(std::nan("")), 1);
  EXPECT_EQ(SliderPositionForStep(std::numeric_limits<double>::infinity()), 100);
  EXPECT_EQ(SliderPositionForStep(-std::numeric_limits<double>::infinity()), 1);
}

TEST(StepRules, SliderPositionShowsThreeDecimals) {
  EXPECT_EQ(StepText(10), "0.010");
  EXPECT_EQ(StepText(50), "0.050");
  EXPECT_EQ(StepText(100), "0.100");
  EXPECT_EQ(StepText(1), "0.001");
  EXPECT_DOUBLE_EQ(StepFromSliderPosition(55), 0.055);
}

TEST(GoalText, AtoiRuleWithSaturation) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"500", 500},  {"-300", -300},  {"12.7", 12},  {"abc", 0},
      {" 12abc", 12}, {"-0", 0},      {"+42", 42},   {"\t-250", -250},
      {"- 5", 0},    {"2147483647", 2147483647},
      {"123456789012345678901234567890", 2147483647},
      {"-123456789012345678901234567890", -2147483647 - 1},
      {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GoalTextToInt(c.text), c.value);
  }
}

TEST(CommandLine, ArgumentsFollowedByBlanksAndBounded) {
  const char* argv[] = {"Kelvara", "a", "bc"};
  EXPECT_EQ(BuildCommandLine(3, argv), "a bc ");
  EXPECT_EQ(BuildCommandLine(1, argv), "");

  const std::string big(300, 'x');
  const char* argv2[] = {"Kelvara", "a", big.c_str(), "b"};
  // The oversized argument is dropped whole; the rest still fits.
  EXPECT_EQ(BuildCommandLine(4, argv2), "a b ");
  const std::string fits(253, 'y');  // 253 + blank + zero = 255 bytes
  const char* argv3[] = {"Kelvara", fits.c_str()};
  EXPECT_EQ(BuildCommandLine(2, argv3).size(), 254u);
  // This fills the 256 bytes exactly, so the later "q", which needs two more with its blank, is
  // dropped.
  const std::string exact(254, 'z');  // 254 + blank + zero = 256
  const char* argv4[] = {"Kelvara", exact.c_str(), "q"};
  EXPECT_EQ(BuildCommandLine(3, argv4), exact + " ");
}

TEST(JogTable, MinusLowersAndPlusRaisesTheShownAngle) {
  // (index, left arm, entry, stored value)
  struct Case {
    int index;
    bool left;
    int entry;
    double value;
  };
  const Case cases[] = {
      {0, true, 0, +2.0},   {1, true, 1, -2.0},   {4, true, 4, +2.0},  {6, true, 6, -2.0},
      {7, true, 0, -2.0},   {8, true, 1, +2.0},   {11, true, 4, -2.0}, {13, true, 6, +2.0},
      {14, false, 0, +2.0}, {19, false, 5, -2.0}, {21, false, 0, -2.0}, {27, false, 6, +2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // The rows fit blocks of seven: left minus from 0, left plus from 7, right minus from 14,
    // right plus from 21. Index 19 is thus right entry 19 - 14 = 5. The sign depends on the entry
    // too: minus stores +2.0 for entry 0 but -2.0 for entry 1.
    const JogCommand j = JogCommandFor(c.index);
    EXPECT_EQ(j.left, c.left);
    EXPECT_EQ(j.entry, c.entry);
    EXPECT_EQ(j.value, c.value);
  }
  for (int i = 0; i < kJogButtons; ++i) EXPECT_LT(JogCommandFor(i).entry, 7);
}
