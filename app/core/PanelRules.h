#pragma once

#include <cstddef>
#include <string>

// The step slider: one position is one millisecond of integration step.
inline constexpr int kStepSliderMin = 1;
inline constexpr int kStepSliderMax = 100;

// The step in seconds that a slider position stands for.
double StepFromSliderPosition(int position);
// The step edit's text for a slider position: "%.3lf" of the step.
std::string StepText(int position);
// The step edit's text read by the atof rule in the C locale (0 for text that is not a number).
double StepFromText(const std::string& text);
// The step a typed value puts in effect until the slider draws itself (for
// good when the position does not change): as typed, but never longer than
// the slider's longest, since a huge step wrecks the world; "nan" and "inf"
// count as 0.
double TypedStepInEffect(double typed);
// The slider position for a step value: truncated toward zero, then clamped
// into the slider's range (NaN and infinities included).
int SliderPositionForStep(double step);

// The process's command line as the entry point builds it: every argument from
// the second on, each followed by one blank, into a buffer of `size` bytes
// including the terminating zero. An argument that does not fit is dropped whole.
std::string BuildCommandLine(int argc, const char* const* argv, std::size_t size = 256);

// The jog buttons 1005..1032: which velocity entry a press of button `index`
// (id - 1005) sets, and to what.
struct JogCommand {
  bool left;     // left arm (true) or right arm
  int entry;     // velocity entry 0..6
  double value;  // rad/s, hinge convention
};
inline constexpr int kJogFirstId = 1005;
inline constexpr int kJogButtons = 28;
JogCommand JogCommandFor(int index);
