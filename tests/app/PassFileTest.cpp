#include "PassFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
PoseList gLeft, gRight;

// Reads `text` as a pass file.
void Read(const std::string& text) {
  gLeft.clear();
  gRight.clear();
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  ReadPassStream(f, gLeft, gRight);
  std::fclose(f);
}

Pose P(float a, float b, float c, float d, float e, float f) { return {a, b, c, d, e, f}; }
}  // namespace

TEST(PassFile, LinesBecomePosesWithPartialMatches) {
  const std::string full = "Left:1,2,3,4,5,6,Right:7,8,9,10,11,12\n";
  struct Case {
    const char* name;
    std::string text;                // after the full first line
    Pose left, right;                // the second pose
  };
  const Case cases[] = {
      {"partial left", "Left:-1,-2,-3\n", P(-1, -2, -3, 4, 5, 6), P(7, 8, 9, 10, 11, 12)},
      {"empty line", "\n", P(1, 2, 3, 4, 5, 6), P(7, 8, 9, 10, 11, 12)},
      {"not Left:", "left:0,0,0,0,0,0,Right:0,0,0,0,0,0\n", P(1, 2, 3, 4, 5, 6),
       P(7, 8, 9, 10, 11, 12)},
      {"blank before a number", "Left: 0.5,\t0.25,0,0,0,0,Right: 1,0,0,0,0, -2\n",
       P(0.5, 0.25, 0, 0, 0, 0), P(1, 0, 0, 0, 0, -2)},
      {"blank before a comma", "Left:0 ,0,0,0,0,0,Right:0,0,0,0,0,0\n", P(0, 2, 3, 4, 5, 6),
       P(7, 8, 9, 10, 11, 12)},
      {"no comma before Right", "Left:0,0,0,0,0,0Right:0,0,0,0,0,0\n", P(0, 0, 0, 0, 0, 0),
       P(7, 8, 9, 10, 11, 12)},
      {"exponent and trailing text", "Left:1e-1,0,0,0,0,0,Right:0,0,0,0,0,3.5 # end\n",
       P(0.1f, 0, 0, 0, 0, 0), P(0, 0, 0, 0, 0, 3.5)},
      {"non-finite values do not match", "Left:inf,0,0,0,0,0,Right:0,0,0,0,0,0\n",
       P(1, 2, 3, 4, 5, 6), P(7, 8, 9, 10, 11, 12)},
      {"overflowing value does not match", "Left:0,1e300,0,0,0,0,Right:0,0,0,0,0,0\n",
       P(0, 2, 3, 4, 5, 6), P(7, 8, 9, 10, 11, 12)},
      {"nan does not match", "Left:0,0,0,0,0,0,Right:nan,0,0,0,0,0\n", P(0, 0, 0, 0, 0, 0),
       P(7, 8, 9, 10, 11, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read(full + c.text);
    ASSERT_EQ(gLeft.size(), 2u);
    ASSERT_EQ(gRight.size(), 2u);
    EXPECT_EQ(gLeft[0], P(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(gLeft[1], c.left);
    EXPECT_EQ(gRight[1], c.right);
  }
}

TEST(PassFile, FirstLineMalformedLeavesZeros) {
  Read("Left:1,2\n");
  ASSERT_EQ(gLeft.size(), 1u);
  EXPECT_EQ(gLeft[0], P(1, 2, 0, 0, 0, 0));
  EXPECT_EQ(gRight[0], P(0, 0, 0, 0, 0, 0));
}

TEST(PassFile, LongLinesCountAsSeveralAndEmptyLastLineRepeats) {
  // A line of 300 characters is read as a piece of 255 and the rest.
  std::string longLine = "Left:1,1,1,1,1,1,Right:1,1,1,1,1,1";
  longLine += std::string(300 - longLine.size(), ' ') + "\n";
  Read(longLine);
  EXPECT_EQ(gLeft.size(), 2u);

  Read("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\n\n");
  EXPECT_EQ(gLeft.size(), 2u);
  EXPECT_EQ(gLeft[1], P(0, 0, 0, 0, 0, 0));

  Read("");
  EXPECT_TRUE(gLeft.empty());

  // The last line needs no line end.
  Read("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\nLeft:1,1,1,1,1,1,Right:1,1,1,1,1,1");
  ASSERT_EQ(gLeft.size(), 2u);
  EXPECT_EQ(gRight[1], P(1, 1, 1, 1, 1, 1));
}

TEST(PassFile, WindowsLineEndsAndEndOfText) {
  // A line of 254 characters fits one piece when "\r\n" is one line end.
  std::string line = "Left:1,1,1,1,1,1,Right:1,1,1,1,1,1";
  line += std::string(254 - line.size(), ' ');
  Read(line + "\r\n" + line + "\r\n");
  EXPECT_EQ(gLeft.size(), 2u);
  // A line of exactly 255 characters is already two pieces (the second empty).
  Read(line + " \n");
  EXPECT_EQ(gLeft.size(), 2u);
  // Nothing after a Ctrl-Z is read: no repeated last pose, no later lines.
  Read("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\r\n\x1a");
  EXPECT_EQ(gLeft.size(), 1u);
  Read("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\r\n\x1aLeft:1,1,1,1,1,1,Right:1,1,1,1,1,1\n");
  EXPECT_EQ(gLeft.size(), 1u);
  // A lone carriage return is an ordinary character.
  Read("Left:2,2,2,2,2,2,Right:2,2,2,2,2,2\rLeft:3\n");
  ASSERT_EQ(gLeft.size(), 1u);
  EXPECT_EQ(gRight[0], P(2, 2, 2, 2, 2, 2));
}

TEST(PassFile, OverTheLineLimitIsRefusedWhole) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 4; ++i) std::fputs("Left:0,0,0,0,0,0,Right:0,0,0,0,0,0\n", f);
  std::rewind(f);
  PoseList l, r;
  EXPECT_EQ(ReadPassStream(f, l, r, 3), PassReadResult::kTooLong);
  EXPECT_TRUE(l.empty() && r.empty());
  std::rewind(f);
  EXPECT_EQ(ReadPassStream(f, l, r, 4), PassReadResult::kRead);
  EXPECT_EQ(l.size(), 4u);
  std::fclose(f);
}

TEST(PassFile, OnlyRegularFilesAreRead) {
  PoseList l{P(1, 1, 1, 1, 1, 1)}, r;
  std::string why;
  EXPECT_EQ(ReadPassFile("/nonexistent/pass.txt", l, r), PassReadResult::kCannotOpen);
  EXPECT_EQ(ReadPassFile("", l, r), PassReadResult::kCannotOpen);
  // A directory, a FIFO without a writer (opening it would block) and an
  // endless device are refused at once.
  const std::string fifo = testing::TempDir() + "kelvara-pass-fifo-" + std::to_string(::getpid());
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {testing::TempDir(), fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadPassFile(path, l, r, &why), PassReadResult::kCannotOpen);
    EXPECT_EQ(why, "not a regular file");
  }
  ::unlink(fifo.c_str());
}
