/*
 * Checks that a depth image survives being written and read, that bad text is rejected with its
 * line and reason, and that the core's Start turns the file into obstacle cubes or refuses to run.
 * Capture supplies rendered frames; the tests write them whole, or take just their header and put
 * hand-made rows under it. Everything passes through depth1.txt, so a test has to write it before
 * it reads it or calls Start. The Start tests then look at static members of CKelvaraSim, which
 * belong to no single simulation object.
 */
#include "DepthFile.h"
#include "HeadCamera.h"
#include "KelvaraCore.h"
#include "ObstacleCloud.h"
#include "RunDirectoryTest.h"
#include "MotionPlanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

class DepthFileTest : public RunDirectoryTest {};

// The head camera's view, the robot ready, of one box (m).
DepthFrame Capture(const std::vector<SceneBox>& scene, int width = 640, int height = 480) {
  double left[6], right[6];
  const JointVector l = StartTarget(true), r = StartTarget(false);
  std::copy(l.begin(), l.end(), left);
  std::copy(r.begin(), r.end(), right);
  std::string why, error;
  cv::Vec3d position;
  // EXPECT rather than ASSERT: gtest's fatal checks return without a value, so they do not compile
  // in a function that returns a frame. After a failure here the capture still runs on.
  EXPECT_TRUE(HeadCameraPosition("RobotParam.txt", position, why)) << why;
  const DepthCamera camera = MakeDepthCamera(position, width, height);
  DepthFrame frame;
  EXPECT_TRUE(CapturePostureDepth(camera, left, right, scene, frame, error)) << error;
  return frame;
}

void WriteText(const char* path, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // reader opens it. Binary mode keeps the "\r\n" of the test texts as written, and opening
  // replaces the previous case's file.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST_F(DepthFileTest, WrittenFileReadsBackAsItsImage) {
  DepthFrame frame = Capture({{{0.7, 0.0, 1.0}, {0.1, 0.1, 0.1}}}, 64, 48);
  // Changed after the capture, so the image is unaffected; -2.25 is exact in binary and can be
  // compared with EXPECT_EQ.
  frame.left[2] = -2.25;
  ASSERT_TRUE(WriteDepthFile("depth1.txt", frame));
  DepthFrame read;
  std::string error;
  ASSERT_EQ(ReadDepthFile("depth1.txt", read, error), DepthFileRead::kImage) << error;
  EXPECT_EQ(read.camera.width, 64);
  EXPECT_EQ(read.camera.height, 48);
  EXPECT_EQ(read.camera.fx, frame.camera.fx);
  EXPECT_EQ(read.camera.cy, frame.camera.cy);
  EXPECT_EQ(read.camera.position, frame.camera.position);
  EXPECT_EQ(read.camera.tiltDeg, frame.camera.tiltDeg);
  EXPECT_EQ(read.left[2], -2.25);
  EXPECT_EQ(read.right[1], frame.right[1]);
  ASSERT_EQ(read.depth.size(), frame.depth.size());
  // Depths come back as whole numbers, hence the rounding here, while the header's values above
  // must return exactly.
  for (std::size_t i = 0; i < frame.depth.size(); ++i) EXPECT_EQ(read.depth[i], std::round(frame.depth[i])) << i;
  // numpy's savetxt writes exponents; they read the same.
  std::ostringstream text;
  text << DepthFileHeader(frame) << "\n";
  for (int row = 0; row < 48; ++row)
    for (int col = 0; col < 64; ++col) text << (col ? " " : "") << "1.250000000000000000e+03" << (col == 63 ? "\n" : "");
  WriteText("depth1.txt", text.str());
  ASSERT_EQ(ReadDepthFile("depth1.txt", read, error), DepthFileRead::kImage) << error;
  EXPECT_EQ(read.depth[100], 1250.0f);
}

TEST_F(DepthFileTest, MalformedFilesSayWhereAndWhat) {
  // The header comes without a line end, so a case can append a further field to it or close it
  // with "\n".
  const std::string header = DepthFileHeader(Capture({}, 3, 2));
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"1 2 3\n", "depth1.txt:1: expected the header"},
      {"\n\n# something else\n", "depth1.txt:3: expected the header"},
      {"# kelvara-depth 1 width 3 height 2\n", "depth1.txt:1: header field 'fx' is missing"},
      {header + " width 4\n1 2 3\n", "depth1.txt:1: header field 'width' given twice"},
      {header + " focus 3\n", "depth1.txt:1: unknown header field 'focus'"},
      {"# kelvara-depth 1 width 0 height 2 fx 1 fy 1 cx 0 cy 0 camera 0 0 0 tilt 0 left 0 0 0 0 0 0 right 0 0 0 0 0 0\n",
       "depth1.txt:1: width and height must be whole numbers"},
      {"# kelvara-depth 1 width 3 height 2 fx 1 fy 1 cx 0 cy 0 camera 0 nan 0 tilt 0 left 0 0 0 0 0 0 right 0 0 0 0 0 0\n",
       "depth1.txt:1: header field 'camera' expects 3 finite numbers"},
      {header + "\n1 2 3\n", "depth1.txt:3: expected 2 rows of depths, found 1"},
      {header + "\n1 2 3\n4 5\n", "depth1.txt:3: expected 3 depths, found 2"},
      {header + "\n1 2 3\n4 5 6 7\n", "depth1.txt:3: more than 3 depths"},
      {header + "\n1 2 3\n4 x 6\n", "depth1.txt:3: depth 2 is not a number"},
      {header + "\n1 2 3\n4 -5 6\n", "depth1.txt:3: depth 2 must be a distance"},
      {header + "\n1 2 3\n4 inf 6\n", "depth1.txt:3: depth 2 must be a distance"},
      {header + "\n1 2 3\n4 5 6\n\n7 8 9\n", "depth1.txt:5: more than 2 rows of depths"},
  };
  for (const auto& c : cases) {
    WriteText("depth1.txt", c.text);
    DepthFrame frame;
    std::string error;
    EXPECT_EQ(ReadDepthFile("depth1.txt", frame, error), DepthFileRead::kMalformed) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // Blank lines and comments between the rows, a last line without its end: an image.
  WriteText("depth1.txt", " \t" + header + "\r\n\n# row 1\n1 2 3\r\n  4\t5 6");
  DepthFrame frame;
  std::string error;
  EXPECT_EQ(ReadDepthFile("depth1.txt", frame, error), DepthFileRead::kImage) << error;
  EXPECT_EQ(frame.depth, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // A file of nothing but white space has its own result, distinct from a malformed one.
  for (const char* empty : {"", "\n\n", " \t\r\n"}) {
    WriteText("depth1.txt", empty);
    EXPECT_EQ(ReadDepthFile("depth1.txt", frame, error), DepthFileRead::kEmpty);
  }
}

// A box whose front face crosses nine cells of the grid: those cells and only cells the box
// reaches become cubes, before the cloud's 318.
TEST_F(DepthFileTest, StartFillsTheGridWithWhatTheCameraSaw) {
  const SceneBox box{{0.7, 0.0, 1.0}, {0.1, 0.1, 0.1}};
  ASSERT_TRUE(WriteDepthFile("depth1.txt", Capture({box})));
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  ASSERT_TRUE(core.Start(false));
  const auto& cloud = CKelvaraSim::m_Obstacles;
  // Fatal, because the unsigned subtraction below would wrap for a smaller cloud and index far
  // outside it.
  ASSERT_GT(cloud.size(), 318u);
  const std::size_t grid = cloud.size() - 318;
  EXPECT_DOUBLE_EQ(cloud[grid].x, 0.3);  // the cloud's first cube follows the grid's
  EXPECT_DOUBLE_EQ(cloud[grid].y, -0.45);
  std::set<std::tuple<long, long, long>> cells;
  for (std::size_t i = 0; i < grid; ++i) {
    // Whole millimetres make exact set keys, where doubles such as 0.65 might miss by a last
    // digit.
    const long x = std::lround(cloud[i].x * 1000), y = std::lround(cloud[i].y * 1000), z = std::lround(cloud[i].z * 1000);
    cells.emplace(x, y, z);
    // The cell (50 mm about its centre) and the box overlap.
    EXPECT_TRUE(std::abs(x - 700) < 75 && std::abs(y) < 75 && std::abs(z - 1000) < 75) << x << " " << y << " " << z;
    EXPECT_EQ(cloud[i].lx, 0.05);
    EXPECT_EQ(cloud[i].m, 1.0);
  }
  // The box spans x 650..750, y -50..50 and z 950..1050. Its front face at x 650 thus lies in the
  // cells centred there, and the outer ones, such as y 50 covering 25..75, are reached only by
  // half.
  for (long y : {-50, 0, 50})
    for (long z : {950, 1000, 1050}) EXPECT_TRUE(cells.count({650, y, z})) << "front face at y " << y << " z " << z;
  core.Shutdown();
}

TEST_F(DepthFileTest, AMalformedFileStopsStartAsAMissingOneDoes) {
  WriteText("depth1.txt", "# kelvara-depth 1 width 2\n");
  CKelvaraSim sim;
  CKelvaraCore core(sim);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(core.Start(false));
  // The whole output is compared: the reader's reason comes first, then Start's general message
  // that the obstacle file cannot be read.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "depth1.txt:1: header field 'height' is missing\n障害物情報のファイルが読み込めません\n");
  EXPECT_TRUE(CKelvaraSim::m_Stop);
  EXPECT_TRUE(CKelvaraSim::m_Obstacles.empty());
}
