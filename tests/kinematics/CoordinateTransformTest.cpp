/*
 * Checks how CCoordinateTransform turns a parameter text file into four groups of three
 * coordinates. The table and whole-file tests pass text to Read, which writes a temporary file,
 * loads it and hands back a copy of the coordinates for comparison. The fixture tests use the
 * default constructor instead, which reads RobotParam.txt from the working directory, so each runs
 * in a fresh directory. Failure messages are caught by a hook that records into the global
 * g_message, which SetUp resets before every such test.
 */
#include "CoordinateTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A copy of the coordinates that stays valid after Read has destroyed the transform it came from.
struct Values {
  double camera[3], tilt[3], left[3], right[3];
};

Values Read(const std::string& contents) {
  // CTest runs tests in parallel: one file per process.
  const std::string path =
      testing::TempDir() + "RobotParamTest_" + std::to_string(getpid()) + ".txt";
  // Binary mode and an explicit size put the bytes on disk unchanged, so cases with NUL bytes or
  // CRLF reach the parser as written.
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(contents.data(), 1, contents.size(), f);
  // Closing flushes the buffered bytes; if the transform were built earlier, it could find the
  // file still empty.
  std::fclose(f);
  CCoordinateTransform ct(path.c_str());
  Values v;
  for (int i = 0; i < 3; ++i) {
    v.camera[i] = ct.m_CameraPos[i];
    v.tilt[i] = ct.m_TiltShaftPos[i];
    v.left[i] = ct.m_LeftArmPos[i];
    v.right[i] = ct.m_RightArmPos[i];
  }
  std::remove(path.c_str());
  return v;
}

// Every value 0 except the one named (the group and the coordinate index).
void ExpectOnly(const Values& v, const double* group, int index, double value,
                const std::string& name) {
  SCOPED_TRACE(name);
  // The expected group is recognised by its address, so the caller must pass a pointer into this
  // same v. A null group matches none of them, and then all twelve values must be zero.
  const double* groups[4] = {v.camera, v.tilt, v.left, v.right};
  for (const double* g : groups)
    for (int i = 0; i < 3; ++i) {
      if (g == group && i == index) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place and would accept the largest
        // finite double as infinity, so infinities are compared exactly.
        if (std::isinf(value))
          EXPECT_EQ(g[i], value);
        else
          EXPECT_DOUBLE_EQ(g[i], value);
      } else {
        EXPECT_EQ(g[i], 0.0);
      }
    }
}

TEST(RobotParam, LineTable) {
  struct Line {
    const char* name;
    std::string text;
    int group;  // 0 camera, 1 tilt shaft, 2 left arm, 3 right arm, -1 nothing set
    int index;
    double value;
  };
  // Sized against the 255-character chunks: five more characters fill the first chunk, so a key
  // after them starts the second one. Without them the chunk ends after "CAMER" and neither piece
  // holds the key. Likewise the 8 letters of CAMERA_Z and 246 blanks leave room for one digit, so
  // 12 is read as 1.
  const std::string longPrefix(250, 'a');
  // The number is taken from right after the line's first word, while the key may stand anywhere
  // in the line. So "value 7 for CAMERA_Y" sets 7, but "# CAMERA_X 5" sets nothing, because the
  // word after "#" is not a number. Strings with a NUL byte are given their length, since
  // construction from a plain literal would stop at that byte.
  const Line lines[] = {
      {"tab", "RIGHTARM_Y\t-74.1\n", 3, 1, -74.1},
      {"space", "LEFTARM_X 102.8\n", 2, 0, 102.8},
      {"no separator after the word is read as the word", "CAMERA_Z1500\n", -1, 0, 0},
      {"CRLF line end", "CAMERA_Z\t1500.0\r\n", 0, 2, 1500},
      {"last line without line end", "TILT_SHAFT_Y\t-3.5", 1, 1, -3.5},
      {"hash and space: the key is then the word before the number", "# CAMERA_X 5\n", -1, 0, 0},
      {"prefix glued to the key", "MY_CAMERA_X\t5\n", 0, 0, 5},
      {"two keys: the first in key order decides", "CAMERA_X\t3 TILT_SHAFT_Z\n", 1, 2, 3},
      {"key later in the line", "value 7 for CAMERA_Y\n", 0, 1, 7},
      {"no number", "CAMERA_Y\tabc\n", -1, 0, 0},
      {"exponent and sign", "LEFTARM_Z\t+1.5e3\n", 2, 2, 1500},
      {"overflow reads as infinity", "RIGHTARM_Z 1e999\n", 3, 2, HUGE_VAL},
      {"negative overflow", "RIGHTARM_Z -1e999\n", 3, 2, -HUGE_VAL},
      {"underflow reads as zero", "RIGHTARM_Z 1e-999\n", -1, 0, 0},
      {"binary bytes before the key make the first word", std::string("\x01\xfe\xff CAMERA_X 4\n"), -1, 0, 0},
      {"binary word", std::string("\x01\xfe\xff\t4 CAMERA_X\n"), 0, 0, 4},
      {"NUL byte hides the rest of the chunk", std::string("\0CAMERA_X 4\n", 12), -1, 0, 0},
      {"NUL byte after the number", std::string("CAMERA_X 4\0TILT_SHAFT_X 8\n", 26), 0, 0, 4},
      // Lines longer than 255 characters are read on as further chunks.
      {"key in the second chunk", longPrefix + "xxxxx" + "CAMERA_Z\t9\n", 0, 2, 9},
      {"key split across chunks", longPrefix + "CAMERA_Z\t9\n", -1, 0, 0},
      {"number cut off into the next chunk", "CAMERA_Z" + std::string(247, ' ') + "9\n", -1, 0, 0},
      {"number cut at the chunk end", "CAMERA_Z" + std::string(246, ' ') + "12\n", 0, 2, 1},
  };
  for (const Line& line : lines) {
    const Values v = Read(line.text);
    // Rebuilt for each case because the pointers must refer to this iteration's v.
    const double* groups[4] = {v.camera, v.tilt, v.left, v.right};
    ExpectOnly(v, line.group < 0 ? nullptr : groups[line.group], line.index, line.value, line.name);
  }
}

TEST(RobotParam, WholeFileLastValueWinsAndMissingKeysStayZero) {
  // CAMERA_X appears twice and ends as 10, whereas the later CAMERA_Y line has no number and
  // leaves the earlier 2 in place. TILT_SHAFT_Y is absent and stays 0.
  const Values v = Read(
      "# parameters\n"
      "CAMERA_X\t1\nCAMERA_Y\t2\nCAMERA_Z\t3\n"
      "TILT_SHAFT_X\t4\nTILT_SHAFT_Z\t6\n"
      "LEFTARM_X\t102.8\nLEFTARM_Y\t74.1\nLEFTARM_Z\t1187\n"
      "RIGHTARM_Z\t1187\nRIGHTARM_X\t102.8\nRIGHTARM_Y\t-74.1\n"
      "CAMERA_X\t10\n"
      "CAMERA_Y\tnothing\n");
  EXPECT_EQ(v.camera[0], 10);
  EXPECT_EQ(v.camera[1], 2);
  EXPECT_EQ(v.camera[2], 3);
  EXPECT_EQ(v.tilt[0], 4);
  EXPECT_EQ(v.tilt[1], 0);
  EXPECT_EQ(v.tilt[2], 6);
  EXPECT_EQ(v.left[0], 102.8);
  EXPECT_EQ(v.left[1], 74.1);
  EXPECT_EQ(v.left[2], 1187);
  EXPECT_EQ(v.right[0], 102.8);
  EXPECT_EQ(v.right[1], -74.1);
  EXPECT_EQ(v.right[2], 1187);
}

struct Message {
  int count = 0;
  std::string text, caption;
};
// Global because the hook is a plain function without a context argument.
Message g_message;

void RecordMessage(const char* text, const char* caption) {
  ++g_message.count;
  g_message.text = text;
  g_message.caption = caption;
}

// Runs in a directory of its own: the parameter file is read from the working directory.
class RobotParamInWorkingDirectory : public testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    saved_ = buffer;
    // mkdtemp overwrites the six X characters in place, so it needs this writable string rather
    // than a literal.
    std::string dir = testing::TempDir() + "kelvaraXXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    g_message = Message();
    CCoordinateTransform::SetMessageHook(RecordMessage);
  }
  void TearDown() override {
    CCoordinateTransform::SetMessageHook(nullptr);
    // The relative name only works while still inside the temporary directory, and rmdir removes
    // only an empty directory, so the file goes first, then the working directory is restored.
    std::remove("RobotParam.txt");
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    rmdir(dir_.c_str());
  }
  std::string saved_, dir_;
};

TEST_F(RobotParamInWorkingDirectory, MissingFileTellsTheOperatorOnceAndLeavesZeros) {
  CCoordinateTransform ct;
  EXPECT_EQ(g_message.count, 1);
  EXPECT_EQ(g_message.text, "RobotParam.txtの読み込みに失敗");
  EXPECT_EQ(g_message.caption, "座標変換クラス");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ct.m_CameraPos[i], 0);
    EXPECT_EQ(ct.m_RightArmPos[i], 0);
  }
  // Each construction that fails reports again; the message is not limited to one per process.
  CCoordinateTransform again;
  EXPECT_EQ(g_message.count, 2);
}

TEST_F(RobotParamInWorkingDirectory, ReadsRobotParamTxt) {
  FILE* f = std::fopen("RobotParam.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("CAMERA_Z\t1500.0\n", f);
  std::fclose(f);
  CCoordinateTransform ct;
  EXPECT_EQ(g_message.count, 0);
  EXPECT_EQ(ct.m_CameraPos[2], 1500.0);
}

}  // namespace
