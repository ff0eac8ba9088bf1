/*
 * Turns a robot parameter file into URDF text on standard output. Arguments are checked in full
 * before the file is read. A failed read reports to stderr and returns 1 before any URDF is
 * written.
 */
#include "Cli.h"

#include "RobotDescription.h"

#include <cstdio>
#include <cstring>
#include <string>

int CliUrdf(int argc, char** argv) {
  const char* param = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--param") == 0) {
      if (param != nullptr) return UsageError("urdf", "--param given twice");
      if (i + 1 >= argc) return UsageError("urdf", "--param needs a FILE");
      // Consumes the value too, so in "--param --x" the file name is "--x", not an unknown option.
      param = argv[++i];
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      return UsageError("urdf", std::string("unknown option ") + argv[i]);
    } else {
      return UsageError("urdf", std::string("unexpected argument '") + argv[i] + "'");
    }
  }
  // The run directory's file, as Start reads it.
  const std::string path = param != nullptr ? param : "RobotParam.txt";
  RobotParamPositions positions;
  std::string why;
  // Both failure cases return, so positions reaches RobotUrdf only after kRead.
  switch (ReadRobotParamPositions(path, positions, why)) {
    case RobotParamRead::kRead: break;
    case RobotParamRead::kCannotOpen:
      std::fprintf(stderr, "kelvara-cli: cannot open %s: %s\n", path.c_str(), why.c_str());
      return 1;
    case RobotParamRead::kNotFinite:
      std::fprintf(stderr, "kelvara-cli: %s\n", why.c_str());
      return 1;
  }
  const std::string urdf = RobotUrdf(positions);
  // Written by length, with no newline added.
  std::fwrite(urdf.data(), 1, urdf.size(), stdout);
  return 0;
}
