// The writer of pass files and trajectory records: whole or not at all, and never over a target
// it would damage.
#include "AtomicFile.h"
#include "KelvaraCore.h"
#include "NumberText.h"
#include "PanelRules.h"
#include "PassFile.h"
#include "PassWriter.h"
#include "RobotDescription.h"
#include "Trajectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("kelvara-atomic-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path m_dir;
};

// `write` in a child process whose files may hold at most 512 bytes, as a full disk would
// stop them; the child's exit status is the result and the error number.
int UnderSizeLimit(const std::function<bool(WriteFailure&)>& write) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    WriteFailure failure;
    const bool written = write(failure);
    ::_exit(written ? 0 : failure.errorNumber == EFBIG ? 1 : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// A pass file of N rows of both arms, in the playback's own format, read back as written.
TEST_F(AtomicFileTest, PassFileRowsOfBothArms) {
  const std::vector<std::array<double, 6>> left = {{0, -1.48352986, 4.27605667, 0, -0.1, -1.55},
                                                   {0.25, -1e-3, 1e-50, -0.0, 3.4e38, -3.4e38}};
  const std::vector<std::array<double, 6>> right = {{3.14159265, -2, -0.5, 0, 0, 0}, {1, 2, 3, 4, 5, 6}};
  ASSERT_TRUE(WritePassFile(Path("p.txt"), left, right));
  EXPECT_EQ(Read("p.txt"),
            "Left:0,-1.48352986,4.27605667,0,-0.1,-1.55,Right:3.14159265,-2,-0.5,0,0,0\n"
            "Left:0.25,-0.001,1e-50,-0,3.4e+38,-3.4e+38,Right:1,2,3,4,5,6\n");
  PoseList l, r;
  ASSERT_EQ(ReadPassFile(Path("p.txt"), l, r), PassReadResult::kRead);
  ASSERT_EQ(l.size(), 2U);
  EXPECT_EQ(l[1][4], 3.4e38f);
  EXPECT_EQ(r[1][5], 6.0f);

  // Refused before anything is written: rows that do not pair up, values a pass line cannot hold.
  Write("keep.txt", "old\n");
  WriteFailure failure;
  EXPECT_FALSE(WritePassFile(Path("keep.txt"), left, std::vector<std::array<double, 6>>{right[0]}, &failure));
  EXPECT_EQ(failure.reason, "2 left rows but 1 right rows");
  for (double bad : {1e39, -1e39, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<std::array<double, 6>> r2 = right;
    r2[1][2] = bad;
    EXPECT_FALSE(WritePassFile(Path("keep.txt"), left, r2, &failure)) << bad;
    EXPECT_EQ(failure.reason, "row 2: a value beyond single precision (or not finite)");
  }
  EXPECT_EQ(Read("keep.txt"), "old\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"keep.txt", "p.txt"}));
}

// A record written whole: the header and the rows as the run writes them.
TEST_F(AtomicFileTest, TrajectoryRecordOfRows) {
  std::vector<double> rows(2 * kTrajectoryColumns);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = 0.5 * static_cast<double>(i) - 3;
  ASSERT_TRUE(WriteTrajectoryFile(Path("r.csv"), rows));
  std::string expected = TrajectoryHeader() + "\n";
  for (int r = 0; r < 2; ++r) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&text, &size);
    WriteTrajectoryRow(memory, rows.data() + r * kTrajectoryColumns);
    std::fclose(memory);
    expected += text;
    std::free(text);
  }
  EXPECT_EQ(Read("r.csv"), expected);
  EXPECT_EQ(Read("r.csv").substr(0, 22), "t,L1,L2,L3,L4,L5,L6,R1");

  WriteFailure failure;
  rows.pop_back();
  EXPECT_FALSE(WriteTrajectoryFile(Path("r.csv"), rows, &failure));
  EXPECT_EQ(failure.reason, "a row without all its columns");
  EXPECT_EQ(Read("r.csv"), expected);
}

// A write that fails on the way leaves the old file as it was, and nothing beside it.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile) {
  Write("p.txt", "old pass\n");
  Write("r.csv", "old record\n");
  const std::vector<std::array<double, 6>> left(20, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
  EXPECT_EQ(UnderSizeLimit([&](WriteFailure& f) {
              return WritePassFile(Path("p.txt"), left, std::array<double, 6>{}, &f);
            }),
            1);
  const std::vector<double> rows(100 * kTrajectoryColumns, 1.25);
  EXPECT_EQ(UnderSizeLimit([&](WriteFailure& f) { return WriteTrajectoryFile(Path("r.csv"), rows, &f); }), 1);
  EXPECT_EQ(Read("p.txt"), "old pass\n");
  EXPECT_EQ(Read("r.csv"), "old record\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"p.txt", "r.csv"}));
}

// While open, the contents go to a temporary file beside the target, which keeps its old
// contents until the commit; a file not committed is removed. The new file takes the old one's
// permission bits; a rule that refuses a target gives no error number, a system failure its own.
TEST_F(AtomicFileTest, TemporaryFileUntilTheCommit) {
  Write("t.txt", "old\n");
  ASSERT_EQ(::chmod(Path("t.txt").c_str(), 0640), 0);
  {
    CAtomicFile file;
    ASSERT_TRUE(file.Open(Path("t.txt")));
    std::fputs("new\n", file.File());
    std::fflush(file.File());
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 2U);
    const std::string prefix = ".t.txt." + std::to_string(::getpid()) + ".";
    EXPECT_EQ(names[0].substr(0, prefix.size()), prefix);
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
    EXPECT_EQ(Read("t.txt"), "old\n");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read("t.txt"), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(Path("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
  }
  {
    CAtomicFile file;
    ASSERT_TRUE(file.Open(Path("t.txt")));
    std::fputs("never\n", file.File());
  }
  EXPECT_EQ(Read("t.txt"), "new\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"t.txt"}));

  WriteFailure failure;
  CAtomicFile file;
  EXPECT_FALSE(file.Open(Path("missing/t.txt"), {}, &failure));
  EXPECT_EQ(failure.errorNumber, ENOENT);
  EXPECT_FALSE(file.Open(m_dir.string(), {}, &failure));
  EXPECT_EQ(failure.reason, "is a directory");
  EXPECT_EQ(failure.errorNumber, EISDIR);
  EXPECT_FALSE(file.Open(Path("t.txt"), {Path("t.txt")}, &failure));
  EXPECT_EQ(failure.reason, "is a file this command reads");
  EXPECT_EQ(failure.errorNumber, 0);
  EXPECT_EQ(file.File(), nullptr);
}

// Two names of one file, whether it is there yet or not: the later output is refused, and so is
// an output that is an input under another name.
TEST_F(AtomicFileTest, OutputsThatAreOneFileUnderTwoNames) {
  fs::create_directories(m_dir / "sub");
  fs::create_directory_symlink(m_dir / "sub", m_dir / "linked");
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::string d = m_dir.string();
  const Case cases[] = {
      {d + "/out.txt", d + "/./out.txt", true},
      {d + "/out.txt", d + "/sub/../out.txt", true},
      {d + "/sub/out.txt", d + "/linked/out.txt", true},
      {d + "/out.txt", d + "//out.txt", true},
      {d + "/out.txt", d + "/sub/out.txt", false},
      {d + "/out.txt", d + "/out.txt2", false},
  };
  for (bool exists : {false, true}) {
    for (const Case& c : cases) {
      if (exists) {
        Write("out.txt", "old\n");
        Write("sub/out.txt", "old\n");
      }
      EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " " << c.b << " exists " << exists;
      WriteFailure failure;
      std::size_t which = 9;
      EXPECT_EQ(CheckOutputTargets({c.a, c.b}, {}, &failure, &which), !c.same) << c.a << " " << c.b;
      if (c.same) {
        EXPECT_EQ(which, 1U);
        EXPECT_EQ(failure.reason, "is also written as " + c.a);
      }
    }
  }
  // The cwd's names are the same files too.
  const fs::path here = fs::current_path();
  fs::current_path(m_dir);
  EXPECT_TRUE(SameFile("new.csv", "./new.csv"));
  EXPECT_TRUE(SameFile("sub/new.csv", "linked/new.csv"));
  EXPECT_TRUE(SameFile("out.txt", d + "/out.txt"));
  WriteFailure failure;
  EXPECT_FALSE(CheckOutputTargets({"a.txt", "sub/../out.txt"}, {"out.txt"}, &failure));
  EXPECT_EQ(failure.reason, "is a file this command reads");
  fs::current_path(here);
  EXPECT_TRUE(CheckOutputTargets({Path("a.txt"), Path("b.txt")}, {Path("out.txt")}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"linked", "out.txt", "sub"}));
}

// printf's "%.Ng" and "%.Nf" in the C locale, to the byte.
TEST(NumberText, FormatsAsPrintfInTheCLocale) {
  const double values[] = {0.0, -0.0, 1.0, -1.1693706, 0.1, 1.0 / 3, 123456789.0, 1234567890123.0, 1e-5, 1e-50,
                           5e-324, 3.4e38, 1.7976931348623157e308, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan(""), 0.5, 2.5, 1e21};
  for (const double v : values) {
    for (const int precision : {1, 2, 7, 9, 12, 17}) {
      char g[64], f[400];
      std::snprintf(g, sizeof g, "%.*g", precision, v);
      std::snprintf(f, sizeof f, "%.*f", precision, v);
      EXPECT_EQ(FormatNumber(v, precision), g) << precision;
      EXPECT_EQ(FormatFixed(v, precision), f) << precision;
    }
  }
}

// Under a decimal-comma locale (Qt's user locale, a Python caller's setlocale) the writers
// still write a point, and the readers read one.
TEST_F(AtomicFileTest, WritersAndReadersUnderADecimalCommaLocale) {
  // The process's locale as it was, on every way out of the test.
  struct Restore {
    std::string before = std::setlocale(LC_ALL, nullptr);
    ~Restore() { std::setlocale(LC_ALL, before.c_str()); }
  } restore;
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated here (scripts/setup-test-locale.sh makes it)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the locale is in effect

  const std::array<double, 6> left = {0, -1.1693706, 3.9968039, 0.25, -0.1001819, -1.5700982};
  const std::array<double, 6> right = {3.1415927, -2.1642083, -0.5934119, 1e-7, 0, 0};
  const std::string line = PassLine(left, right);
  EXPECT_EQ(line, "Left:0,-1.1693706,3.9968039,0.25,-0.1001819,-1.5700982,Right:3.1415927,-2.1642083,"
                  "-0.5934119,1e-07,0,0\n");
  float values[12] = {};
  EXPECT_EQ(ParsePassLine(line.c_str(), values), 12);
  EXPECT_EQ(values[1], -1.1693706f);
  EXPECT_EQ(values[9], 1e-7f);

  std::vector<double> rows(kTrajectoryColumns, -1.5);
  ASSERT_TRUE(WriteTrajectoryFile(Path("r.csv"), rows));
  std::string expected = TrajectoryHeader() + "\n-1.5";
  for (int c = 1; c < kTrajectoryColumns; ++c) expected += ",-1.5";
  EXPECT_EQ(Read("r.csv"), expected + "\n");

  const std::string urdf = RobotUrdf(BuiltInPositions());
  EXPECT_FALSE(std::regex_search(urdf, std::regex("[0-9],[0-9]")));
  EXPECT_NE(urdf.find("0.1028"), std::string::npos);

  Write("param.txt", "CAMERA_X\t100.5\nLEFTARM_Y\t74.1\n");
  RobotParamPositions positions{};
  std::string why;
  EXPECT_EQ(ReadRobotParamPositions(Path("param.txt"), positions, why), RobotParamRead::kRead);
  EXPECT_EQ(positions.camera[0], 100.5);
  EXPECT_EQ(positions.leftArm[1], 74.1);

  // The panel's step edit and information boxes.
  EXPECT_EQ(StepText(125), "0.125");
  EXPECT_EQ(StepFromText("0.5"), 0.5);
  EXPECT_EQ(StatusLine(2, -0.5, 1234.25f), "2: -28.65度, 1234.2mm\r\n");

  char* end = nullptr;
  EXPECT_EQ(ParseDoubleC("2.5e400", &end), HUGE_VAL);
  EXPECT_EQ(ParseFloatC(" -0.125,", &end), -0.125f);
  EXPECT_EQ(*end, ',');
  {
    const CClassicNumberScope classic;
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0.5");
  }
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the caller's locale again after the scope
}
