// RobotParam.txt through CCoordinateTransform::LoadRobotParam(FILE*).
#include "CoordinateTransform.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
void Silent(const char*, const char*) {}

// One transform serves every input: the first call builds it and nothing destroys it.
CCoordinateTransform& Transform() {
  static CCoordinateTransform* transform = [] {
    // The hook must be in place before the constructor runs, which reports a file it cannot open
    // through it.
    CCoordinateTransform::SetMessageHook(&Silent);
    return new CCoordinateTransform("/nonexistent/RobotParam.txt");
  }();
  return *transform;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CCoordinateTransform& t = Transform();
  struct Key {
    const char* name;
    double* value;
  };
  const Key keys[] = {
      {"TILT_SHAFT_X", &t.m_TiltShaftPos[0]}, {"TILT_SHAFT_Y", &t.m_TiltShaftPos[1]},
      {"TILT_SHAFT_Z", &t.m_TiltShaftPos[2]}, {"CAMERA_X", &t.m_CameraPos[0]},
      {"CAMERA_Y", &t.m_CameraPos[1]},        {"CAMERA_Z", &t.m_CameraPos[2]},
      {"LEFTARM_X", &t.m_LeftArmPos[0]},      {"LEFTARM_Y", &t.m_LeftArmPos[1]},
      {"LEFTARM_Z", &t.m_LeftArmPos[2]},      {"RIGHTARM_X", &t.m_RightArmPos[0]},
      {"RIGHTARM_Y", &t.m_RightArmPos[1]},    {"RIGHTARM_Z", &t.m_RightArmPos[2]},
  };
  constexpr double kUnset = 4242.0;
  // Values persist in the shared transform, so without this reset a number set by an earlier input
  // would break the check below.
  for (const Key& k : keys) *k.value = kUnset;

  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  t.LoadRobotParam(file);  // closes the file

  // Only a key named in the text sets its value.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const Key& k : keys) {
    // Only absence is tested, since a key in the text need not set its own value: in "CAMERA_X 5
    // TILT_SHAFT_Y" the search finds TILT_SHAFT_Y first and gives it the 5, leaving CAMERA_X at
    // 4242.
    if (text.find(k.name) == std::string_view::npos)
      FuzzCheck(std::memcmp(k.value, &kUnset, sizeof kUnset) == 0, "a value without its key stays");
  }
  return 0;
}
