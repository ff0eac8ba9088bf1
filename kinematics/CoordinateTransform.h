#pragma once

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdio>

// The robot's coordinate transformation: camera, tilt shaft and arm base positions read from
// RobotParam.txt. Constructed once per Start; nothing else reads the values.
class CCoordinateTransform {
 public:
  // Shows a message to the operator; the panel installs a message box, the default prints to stderr.
  using MessageHook = void (*)(const char* text, const char* caption);
  static void SetMessageHook(MessageHook hook);  // nullptr restores the default

  // Reads "RobotParam.txt" in the working directory; tells the operator when it cannot be opened.
  CCoordinateTransform();
  // The same with another file.
  explicit CCoordinateTransform(const char* path);
  // Reads a file the caller has opened (and reports on when it could not), then closes it. With
  // `onValue`, tells it each value set: the key, the value and the line (from 1) it stands on,
  // and `whole` false when more than blanks follow the number ("1,5" sets 1). A key whose text is
  // no number at all sets nothing and is told with a value that is not a number and `whole` false.
  using ValueHook = void (*)(void* context, const char* key, double value, std::size_t line, bool whole);
  explicit CCoordinateTransform(FILE* file, ValueHook onValue = nullptr, void* context = nullptr);

  // Reads the open file to its end, sets the values named in it and closes it (with onValue, as
  // the constructor above).
  void LoadRobotParam(FILE* file, ValueHook onValue = nullptr, void* context = nullptr);
  // Opens path and reads it as above; false when it cannot be opened (no message).
  bool LoadRobotParam(const char* path);

  cv::Matx41f m_Points[5];   // homogeneous points
  cv::Matx44f m_Frames[10];  // homogeneous transforms
  double m_CameraPos[3];     // x, y, z
  double m_TiltShaftPos[3];
  double m_LeftArmPos[3];
  double m_RightArmPos[3];
};
