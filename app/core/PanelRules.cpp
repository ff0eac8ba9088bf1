#include "PanelRules.h"

#include "KelvaraSim.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>

double StepFromSliderPosition(int position) { return position / 1000.0; }

std::string StepText(int position) { return FormatFixed(StepFromSliderPosition(position), 3); }

// atof is strtod without its end; in the C locale whatever locale Qt took from the user.
double StepFromText(const std::string& text) { return ParseDoubleC(text.c_str(), nullptr); }

double TypedStepInEffect(double typed) {
  // atof takes "nan" and "inf", which no step can be: they count as 0.
  if (!std::isfinite(typed)) return 0.0;
  return std::min(typed, StepFromSliderPosition(kStepSliderMax));
}

int SliderPositionForStep(double step) {
  const double p = step * 1000;
  if (std::isnan(p)) return kStepSliderMin;  // not a number counts as position 0
  if (p < kStepSliderMin) return kStepSliderMin;
  if (p > kStepSliderMax) return kStepSliderMax;
  return static_cast<int>(p);
}

std::string BuildCommandLine(int argc, const char* const* argv, std::size_t size) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // The argument, its blank and the terminating zero must fit.
    if (line.size() + arg.size() + 2 > size) continue;
    line += arg;
    line += ' ';
  }
  return line;
}

JogCommand JogCommandFor(int index) {
  const bool left = index < 14;
  const int r = index % 14;
  const bool plus = r >= 7;
  const int entry = plus ? r - 7 : r;
  // "-" always lowers and "+" always raises the joint's arm-convention angle.
  const double value = (plus ? 2.0 : -2.0) * JointSign[entry];
  return {left, entry, value};
}
