// The step edit's text rule: StepFromText, then SliderPositionForStep, and
// the text that the slider then shows.
#include "FuzzCheck.h"
#include "PanelRules.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double step = StepFromText(text);
  const double atofStep = std::atof(text.c_str());
  FuzzCheck(std::memcmp(&step, &atofStep, sizeof step) == 0 || (std::isnan(step) && std::isnan(atofStep)),
            "the atof rule");

  const int position = SliderPositionForStep(step);
  FuzzCheck(position >= kStepSliderMin && position <= kStepSliderMax, "position within the slider");
  const double scaled = step * 1000;
  if (scaled >= kStepSliderMin && scaled < kStepSliderMax)
    FuzzCheck(position == static_cast<int>(scaled), "truncation toward zero");

  // The slider's own text reads back as the same position, so that showing
  // it does not move the slider again.
  FuzzCheck(SliderPositionForStep(StepFromText(StepText(position))) == position,
            "the shown step keeps its position");
  FuzzCheck(StepFromSliderPosition(position) > 0, "the slider's step is positive");
  return 0;
}
