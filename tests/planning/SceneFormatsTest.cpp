// Obstacle scenes in the formats users save them in: point clouds (PLY, PCD) and meshes (STL,
// OBJ, PLY, OFF) read into the same point set, their errors, and the mesh sampler's reach.
#include "MeshSampling.h"
#include "ObstacleFile.h"
#include "ObstaclePoints.h"

#include <gtest/gtest.h>
#include <lzf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path TempFile(const std::string& name) {
  return fs::path(testing::TempDir()) / ("kelvara_formats_" + std::to_string(getpid()) + "_" + name);
}

fs::path WriteFile(const std::string& name, const std::string& bytes) {
  const fs::path path = TempFile(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// A value's bytes, little or big endian.
template <typename T>
std::string Bytes(T value, bool big = false) {
  std::string b(sizeof value, '\0');
  std::memcpy(b.data(), &value, sizeof value);
  if (big) std::reverse(b.begin(), b.end());
  return b;
}

using Points = std::vector<ScenePoint>;

Points Sorted(const CObstaclePoints& set) {
  Points p;
  for (std::size_t i = 0; i < set.Size(); ++i) p.push_back({set.m_x[i], set.m_y[i], set.m_z[i]});
  std::sort(p.begin(), p.end());
  return p;
}

// The small scene: a floor 10 x 5 mm and a wall 10 x 5 mm standing on its edge y = -200, both
// whole spacings of 5 mm: the grid points on them, nine.
const Points kScene = [] {
  Points p;
  for (double x : {300.0, 305.0, 310.0}) {
    p.push_back({x, -200.0, 700.0});
    p.push_back({x, -195.0, 700.0});
    p.push_back({x, -200.0, 705.0});
  }
  std::sort(p.begin(), p.end());
  return p;
}();

// The two rectangles' corners, counter-clockwise, and as triangles split along a diagonal.
const ScenePoint kFloor[4] = {{300, -200, 700}, {310, -200, 700}, {310, -195, 700}, {300, -195, 700}};
const ScenePoint kWall[4] = {{300, -200, 700}, {310, -200, 700}, {310, -200, 705}, {300, -200, 705}};

std::vector<SceneTriangle> SceneTriangles() {
  std::vector<SceneTriangle> t;
  for (const ScenePoint* q : {kFloor, kWall}) {
    t.push_back({q[0], q[1], q[2]});
    t.push_back({q[0], q[2], q[3]});
  }
  return t;
}

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string StlAscii() {
  std::string s = "solid scene\n";
  for (const SceneTriangle& t : SceneTriangles()) {
    s += " facet normal 0 0 0\n  outer loop\n";
    for (const ScenePoint& p : {t.a, t.b, t.c}) s += "   vertex " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + "\n";
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid scene\n";
}

std::string StlBinary() {
  const std::vector<SceneTriangle> tris = SceneTriangles();
  std::string s(80, ' ');
  s += Bytes<std::uint32_t>(static_cast<std::uint32_t>(tris.size()));
  for (const SceneTriangle& t : tris) {
    for (int k = 0; k < 3; ++k) s += Bytes(0.0f);
    for (const ScenePoint& p : {t.a, t.b, t.c})
      for (double v : p) s += Bytes(static_cast<float>(v));
    s += Bytes<std::uint16_t>(0);
  }
  return s;
}

// Quads sharing corners, as OBJ, PLY and OFF files write them.
std::string QuadVertices(const char* prefix) {
  std::string s;
  for (const ScenePoint* q : {kFloor, kWall})
    for (int k = 0; k < 4; ++k) s += prefix + Num(q[k][0]) + " " + Num(q[k][1]) + " " + Num(q[k][2]) + "\n";
  return s;
}

std::string Obj() { return "# scene\no floor\n" + QuadVertices("v ") + "f 1 2 3 4\nf 5 6 7 8\n"; }

// The header's counts may differ from the eight vertices and two faces the data holds.
std::string PlyMesh(int vertices = 8, int faces = 2) {
  return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
         "\nproperty list uchar int vertex_indices\nend_header\n" + QuadVertices("") + "4 0 1 2 3\n4 4 5 6 7\n";
}

std::string PlyMeshBinary(int vertices, int faces, bool big) {
  std::string s = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                  " 1.0\nelement vertex " + std::to_string(vertices) +
                  "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(faces) +
                  "\nproperty list ushort int vertex_indices\nend_header\n";
  for (const ScenePoint* q : {kFloor, kWall})
    for (int k = 0; k < 4; ++k)
      for (double v : q[k]) s += Bytes(static_cast<float>(v), big);
  for (std::int32_t first : {0, 4}) {
    s += Bytes<std::uint16_t>(4, big);
    for (std::int32_t k = 0; k < 4; ++k) s += Bytes(first + k, big);
  }
  return s;
}

std::string Off(const std::string& counts = "8 2 0") {
  return "OFF\n" + counts + "\n" + QuadVertices("") + "4 0 1 2 3\n4 4 5 6 7\n";
}

// An STL file of the scene whose binary header begins with "solid", as many exporters write it.
std::string StlBinarySolid() { return "solid" + StlBinary().substr(5); }

// The scene's points as an OBJ file's vertices, without faces.
std::string ObjPoints() {
  std::string s;
  for (const ScenePoint& p : kScene) s += "v " + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + "\n";
  return s;
}

// The clouds: the nine points in one order, with fields beside x, y and z.
std::string PlyCloud(const char* format) {
  const bool ascii = std::strcmp(format, "ascii") == 0, big = std::strcmp(format, "binary_big_endian") == 0;
  std::string s = std::string("ply\nformat ") + format + " 1.0\ncomment from a scanner\n";
  // A list element before the vertices, and x, y, z of three types among other properties.
  s += "element camera 1\nproperty list uchar float intrinsics\n";
  s += "element vertex 9\nproperty double x\nproperty uchar red\nproperty int y\nproperty float z\n"
       "property float nx\nelement face 0\nproperty list uchar int vertex_indices\nend_header\n";
  s += ascii ? "2 1.5 2.5\n" : Bytes<std::uint8_t>(2) + Bytes(1.5f, big) + Bytes(2.5f, big);
  for (const ScenePoint& p : kScene) {
    if (ascii) {
      s += Num(p[0]) + " 255 " + Num(p[1]) + " " + Num(p[2]) + " nan\n";
    } else {
      s += Bytes(p[0], big) + Bytes<std::uint8_t>(255) + Bytes(static_cast<std::int32_t>(p[1]), big) +
           Bytes(static_cast<float>(p[2]), big) + Bytes(std::numeric_limits<float>::quiet_NaN(), big);
    }
  }
  return s;
}

std::string PcdHeader(const std::string& fields, const std::string& sizes, const std::string& types,
                      const std::string& counts, int width, int height, const char* data) {
  return "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS " + fields + "\nSIZE " + sizes +
         "\nTYPE " + types + "\nCOUNT " + counts + "\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
         std::to_string(height) + "\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + std::to_string(width * height) +
         "\nDATA " + data + "\n";
}

std::string PcdAscii() {
  // Organised, 4 x 3: the three slots a depth camera saw nothing in hold not-a-number points.
  std::string s = PcdHeader("x y z rgb normal_x", "4 4 4 4 4", "F F F U F", "1 1 1 1 1", 4, 3, "ascii");
  for (std::size_t i = 0; i < 12; ++i) {
    if (i % 4 == 1) {
      s += "nan nan nan 0 nan\n";
      continue;
    }
    const ScenePoint& p = kScene[i - (i + 3) / 4];
    s += Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + " 4278190080 nan\n";
  }
  return s;
}

std::string PcdBinary() {
  // x as a double, y a 16-bit signed, z a 16-bit unsigned integer, a histogram of three between.
  std::string s = PcdHeader("x hist y z", "8 4 2 2", "F F I U", "1 3 1 1", 9, 1, "binary");
  for (const ScenePoint& p : kScene) {
    s += Bytes(p[0]) + Bytes(1.0f) + Bytes(2.0f) + Bytes(3.0f) + Bytes(static_cast<std::int16_t>(p[1])) +
         Bytes(static_cast<std::uint16_t>(p[2]));
  }
  return s;
}

std::string PcdCompressed() {
  // Organised 3 x 4, the last row not seen; fields one after the other, compressed with LZF.
  std::string plain;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int k = 0; k < 3; ++k) {
    for (const ScenePoint& p : kScene) plain += Bytes(static_cast<float>(p[k]));
    for (int i = 0; i < 3; ++i) plain += Bytes(nan);
  }
  for (int i = 0; i < 12; ++i) plain += Bytes<std::uint32_t>(0x00FF00);
  std::string packed(plain.size() + 64, '\0');
  const unsigned size = lzf_compress(plain.data(), static_cast<unsigned>(plain.size()), packed.data(),
                                     static_cast<unsigned>(packed.size()));
  packed.resize(size);
  return PcdHeader("x y z rgb", "4 4 4 4", "F F F U", "1 1 1 1", 3, 4, "binary_compressed") +
         Bytes<std::uint32_t>(size) + Bytes<std::uint32_t>(static_cast<std::uint32_t>(plain.size())) + packed;
}

TEST(SceneFormats, EveryFormatGivesTheSamePoints) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cloud.ply", PlyCloud("ascii")},
      {"cloud_le.PLY", PlyCloud("binary_little_endian")},
      {"cloud_be.ply", PlyCloud("binary_big_endian")},
      {"cloud.pcd", PcdAscii()},
      {"cloud_binary.pcd", PcdBinary()},
      {"cloud_compressed.pcd", PcdCompressed()},
      {"mesh.stl", StlAscii()},
      {"mesh_binary.Stl", StlBinary()},
      {"mesh.obj", Obj()},
      {"mesh.ply", PlyMesh()},
      {"mesh_le.ply", PlyMeshBinary(8, 2, false)},
      {"mesh_be.ply", PlyMeshBinary(8, 2, true)},
      {"mesh.off", Off()},
      {"mesh_solid.stl", StlBinarySolid()},
      {"points.obj", ObjPoints()},
  };
  for (const auto& c : cases) {
    const fs::path path = WriteFile(c.name, c.bytes);
    CObstaclePoints points;
    std::string error;
    ASSERT_TRUE(LoadObstacleFile(path, points, error)) << c.name << ": " << error;
    EXPECT_EQ(Sorted(points), kScene) << c.name;
    EXPECT_TRUE(points.HasIndex()) << c.name;
    fs::remove(path);
  }
}

// Files with nothing in them are empty scenes, as an empty .xyz file is; a mesh's samples follow
// the spacing; a file that cannot be opened says why as .xyz files do.
TEST(SceneFormats, EmptyScenesSpacingAndOpenFailures) {
  const struct {
    const char* name;
    std::string bytes;
  } empty[] = {
      {"empty.stl", ""},
      {"empty.pcd", ""},
      {"empty.ply", ""},
      {"nothing.stl", "solid x\nendsolid x\n"},
      {"nothing.ply", "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\nproperty float y\n"
                      "property float z\nend_header\n"},
      {"nothing.pcd", PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", 0, 1, "binary")},
  };
  for (const auto& c : empty) {
    const fs::path path = WriteFile(c.name, c.bytes);
    CObstaclePoints points;
    points.Append(1, 2, 3);
    std::string error;
    EXPECT_TRUE(LoadObstacleFile(path, points, error)) << c.name << ": " << error;
    EXPECT_EQ(points.Size(), 0u) << c.name;
    fs::remove(path);
  }

  const fs::path obj = WriteFile("spacing.obj", Obj());
  CObstaclePoints points;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(obj, points, error, nullptr, 2.5)) << error;
  EXPECT_EQ(points.Size(), 5u * 3 + 5u * 3 - 5);
  EXPECT_FALSE(LoadObstacleFile(obj, points, error, nullptr, 0.4));
  EXPECT_EQ(error, obj.string() + ": the mesh spacing must be from 0.5 to 100 mm");
  fs::remove(obj);

  // A surface too large for its spacing is refused before memory runs out.
  const fs::path big = WriteFile("big.obj", "v 0 0 0\nv 100000 0 0\nv 100000 100000 0\nv 0 100000 0\nf 1 2 3 4\n");
  EXPECT_FALSE(LoadObstacleFile(big, points, error, nullptr, 1.0));
  EXPECT_EQ(error, big.string() +
                       ": sampled every 1 mm the surfaces give more than 20000000 points; a larger spacing gives fewer");
  EXPECT_EQ(points.Size(), 0u);
  fs::remove(big);

  std::string why;
  const fs::path dir = TempFile("dir.pcd");
  fs::create_directory(dir);
  EXPECT_FALSE(LoadObstacleFile(dir, points, error, &why));
  EXPECT_EQ(error, dir.string() + ": not a regular file");
  EXPECT_EQ(why, "not a regular file");
  fs::remove(dir);
  EXPECT_FALSE(LoadObstacleFile(TempFile("missing.stl"), points, error, &why));
  EXPECT_EQ(error, TempFile("missing.stl").string() + ": No such file or directory");
}

// A mesh is read alone: an OBJ file's material library is not opened, not even a FIFO that
// would block the reader for ever.
TEST(SceneFormats, AMeshReadsNoOtherFile) {
  const fs::path fifo = TempFile("materials.mtl");
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path obj = WriteFile("with-materials.obj", "mtllib " + fifo.string() + "\nusemtl wood\n" + Obj());
  CObstaclePoints points;
  std::string error;
  ASSERT_TRUE(LoadObstacleFile(obj, points, error)) << error;
  EXPECT_EQ(Sorted(points), kScene);
  fs::remove(obj);
  fs::remove(fifo);
}

std::string PlyAsciiCloud(const std::string& body, int vertices = 2) {
  return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + body;
}

std::string PlyBinaryCloud(const std::string& body) {
  return "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n" + body;
}

std::string PcdAsciiCloud(const std::string& body, int width = 2, int height = 1) {
  return PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", width, height, "ascii") + body;
}

std::string Floats(std::initializer_list<float> values) {
  std::string s;
  for (float v : values) s += Bytes(v);
  return s;
}

// Each malformed file is refused with one line naming the file, and the line in text.
TEST(SceneFormats, MalformedFilesNameTheFileAndLine) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::string twoPoints = "1 2 3\n4 5 6\n";
  std::string noise;
  std::mt19937 random(11);
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>(random() & 0xff);
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(500, '\x01');
  std::string stlCount5 = StlBinarySolid();
  stlCount5.replace(80, 4, Bytes<std::uint32_t>(5));
  const struct {
    const char* name;
    std::string bytes;
    const char* error;  // after "PATH"
  } cases[] = {
      // PLY headers.
      {"a.ply", "plx\n", ":1: not a PLY file: the first line is not \"ply\""},
      {"b.ply", "ply\nformat binary 1.0\n", ":2: unknown format 'binary' (ascii, binary_little_endian or binary_big_endian)"},
      {"c.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float16 x\n", ":4: unknown property type 'float16'"},
      {"d.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n", ":4: the header has no end_header line"},
      {"e.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
       ":3: the vertex element has no z property"},
      {"f.ply", "ply\nformat ascii 1.0\nelement vertex many\n", ":3: expected \"element NAME COUNT\""},
      // PLY data: wrong counts of values and points, values that are not finite.
      {"g.ply", PlyAsciiCloud("1 2 3\n4 5\n"), ":9: too few values for element 'vertex'"},
      {"h.ply", PlyAsciiCloud("1 2 3 4\n4 5 6\n"), ":8: more values than element 'vertex' has properties"},
      {"i.ply", PlyAsciiCloud("1 2 3\n"), ":8: the data ends in element 'vertex' after 1 of 2 entries"},
      {"j.ply", PlyAsciiCloud(twoPoints + "7 8 9\n"), ":10: more data than the header's elements hold"},
      {"k.ply", PlyAsciiCloud("1 2 3\n4 inf 6\n"), ":9: not a finite number"},
      {"l.ply", PlyAsciiCloud("1 2 3\n4 x 6\n"), ":9: not a number: 'x'"},
      {"m.ply", PlyBinaryCloud(Floats({1, 2, 3, 4})), ": the data ends in element 'vertex' after 1 of 2 entries"},
      {"n.ply", PlyBinaryCloud(Floats({1, 2, 3, 4, inf, 6})), ": vertex 1: not a finite number"},
      {"o.ply", PlyBinaryCloud(Floats({1, 2, 3, 4, 5, 6, 7})), ": more data than the header's elements hold"},
      // PCD headers.
      {"a.pcd", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F Q\n", ":4: unknown field type 'Q' (I, U or F)"},
      {"b.pcd", "FIELDS x y z\nSIZE 4 4 2\nTYPE F F F\nWIDTH 1\nDATA ascii\n",
       ":3: field 'z' of TYPE F and SIZE 2 (F is 4 or 8 bytes, I and U 1, 2, 4 or 8)"},
      {"c.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 2\nHEIGHT 2\nPOINTS 5\nDATA ascii\n",
       ":6: POINTS 5 is not WIDTH x HEIGHT, 4"},
      {"d.pcd", "FIELDS x y rgb\nSIZE 4 4 4\nTYPE F F U\nWIDTH 1\nDATA ascii\n", ":1: no field z"},
      {"e.pcd", "FIELDS x y z\nSIZE 4 4\nTYPE F F F\nWIDTH 1\nDATA ascii\n", ":2: 2 SIZE values for 3 FIELDS"},
      {"f.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nDATA ascii\n", ":4: no WIDTH line before DATA"},
      {"g.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 1\nDATA lz4\n",
       ":5: unknown DATA 'lz4' (ascii, binary or binary_compressed)"},
      {"h.pcd", "FIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOLOR 1\n", ":4: not a PCD header line: 'COLOR'"},
      // PCD data.
      {"i.pcd", PcdAsciiCloud("1 2 3\n4 5\n"), ":13: expected 3 numbers"},
      {"j.pcd", PcdAsciiCloud("1 2 3\n"), ":12: the data ends after 1 of 2 points"},
      {"k.pcd", PcdAsciiCloud(twoPoints + "7 8 9\n"), ":14: more points than POINTS 2"},
      // Not a number is a hole only in an organised cloud; infinity never is.
      {"l.pcd", PcdAsciiCloud("1 2 3\nnan nan nan\n"), ":13: not a finite number"},
      {"m.pcd", PcdAsciiCloud("1 2 3\ninf 5 6\n", 1, 2), ":13: not a finite number"},
      {"n.pcd", PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", 2, 1, "binary") + Floats({1, 2, 3, 4}),
       ": the data ends after 1 of 2 points"},
      {"o.pcd", PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", 2, 1, "binary") + Floats({1, 2, 3, 4, inf, 6}),
       ": point 1: not a finite number"},
      {"p.pcd",
       PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", 2, 1, "binary_compressed") + Bytes<std::uint32_t>(4) +
           Bytes<std::uint32_t>(24) + "\xff\xff\xff\xff",
       ": the compressed data is damaged"},
      {"q.pcd",
       PcdHeader("x y z", "4 4 4", "F F F", "1 1 1", 2, 1, "binary_compressed") + Bytes<std::uint32_t>(4) +
           Bytes<std::uint32_t>(20) + "abcd",
       ": the compressed data holds 20 bytes, the 2 points need 24"},
      // Meshes: assimp's word on a broken file, and vertices that are not finite.
      {"a.stl", StlBinary().substr(0, 200), ": "},
      {"b.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1e39 0 0\nvertex 1 1 0\n"
                "endloop\nendfacet\nendsolid x\n", ": a vertex is not a finite number"},
      {"c.obj", "v 0 0 0\nv 1 0 0\nf 1 2 9\n", ": "},
      {"d.ply", PlyMesh().replace(PlyMesh().find("4 4 5 6 7"), 9, "4 4 5 6 70"), ": "},
      // Counts the file cannot hold are refused before anything is allocated for them.
      {"p.ply", "ply\nformat binary_big_endian 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
                "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n",
       ":3: element 'vertex' has 4000000000 entries, more than the file's 175 bytes hold"},
      {"e.off", "OFF\n4294967295 1 0\n0 0 0\n", ": the header counts more vertices or faces than the file holds"},
      {"f.off", "OFF4294967295\n4 1 0\n0 0 0\n", ": not an OFF file: it does not begin with OFF, COFF, NOFF or CNOFF"},
      // Meshes the importer would read as empty, or guess at: counts that do not match the data,
      // files of another kind, a file it reads nothing from.
      {"g.stl", StlBinarySolid().substr(0, 264),
       ": neither ASCII STL (\"solid\" and facets) nor binary STL (its count of 4 triangles takes 284 bytes, "
       "the file has 264)"},
      {"h.stl", stlCount5,
       ": neither ASCII STL (\"solid\" and facets) nor binary STL (its count of 5 triangles takes 334 bytes, "
       "the file has 284)"},
      {"i.stl", "solid x\nhello\n",
       ": neither ASCII STL (\"solid\" and facets) nor binary STL (the file has 14 bytes, fewer than the 84 of "
       "its header and count)"},
      {"j.stl", "solid x\nfacet\nendsolid x\n", ": no triangle, line or point in the mesh"},
      {"e.obj", twoPoints, ": not an OBJ file: no vertex (a \"v X Y Z\" line) in it"},
      {"f.obj", noise, ": not an OBJ file: no vertex (a \"v X Y Z\" line) in it"},
      {"g.obj", png, ": not an OBJ file: no vertex (a \"v X Y Z\" line) in it"},
      {"g.off", Off("9 2 0"), ":2: the header counts 9 vertices, but line 11 among them holds 5 values, not 3"},
      {"h.off", Off("8 3 0"), ":2: the header counts 8 vertices and 3 faces, but 10 lines of data follow"},
      {"i.off", Off("8 1 0"), ":2: the header counts 8 vertices and 1 face, but 10 lines of data follow"},
      {"j.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1\n",
       ":2: the header counts 1 face, but line 6 among them is not a face: a number of corners, then as many "
       "vertex indexes"},
      {"q.ply", PlyMesh(9, 2), ":3: element 'vertex' counts 9 entries, but line 18 among them holds 5 values, not 3"},
      {"r.ply", PlyMesh(8, 3), ":7: element 'face' counts 3 entries, but the data ends after 2"},
      {"s.ply", PlyMesh(8, 1), ":7: element 'face' counts 1 entry, but more data follows on line 19"},
      {"t.ply", PlyMeshBinary(8, 3, false), ":7: element 'face' counts 3 entries, but the data ends after 2"},
      {"u.ply", PlyMeshBinary(8, 1, true), ": the header's elements take 114 bytes of data, the file has 132"},
  };
  for (const auto& c : cases) {
    const fs::path path = WriteFile(c.name, c.bytes);
    CObstaclePoints points;
    points.Append(9, 9, 9);
    std::string error;
    EXPECT_FALSE(LoadObstacleFile(path, points, error)) << c.name;
    EXPECT_EQ(error.rfind(path.string() + c.error, 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(points.Size(), 0u) << c.name;
    fs::remove(path);
  }
}

// A round table top of `radius` as CAD exporters write it: a fan of n thin triangles from its
// centre.
std::vector<SceneTriangle> Fan(int n, double radius) {
  std::vector<ScenePoint> rim;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * std::acos(-1.0) * k / n;
    rim.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
  }
  std::vector<SceneTriangle> t;
  for (int k = 0; k < n; ++k) t.push_back({{0, 0, 0}, rim[k], rim[(k + 1) % n]});
  return t;
}

// The distance from q to the nearest of the sorted samples whose x is within `reach` of q's;
// infinite when there is none.
double Nearest(const std::vector<ScenePoint>& samples, const ScenePoint& q, double reach) {
  const double inf = std::numeric_limits<double>::infinity();
  double nearest = inf;
  for (auto s = std::lower_bound(samples.begin(), samples.end(), ScenePoint{q[0] - reach, -inf, -inf});
       s != samples.end() && (*s)[0] <= q[0] + reach; ++s)
    nearest = std::min(nearest, std::hypot(q[0] - (*s)[0], q[1] - (*s)[1], q[2] - (*s)[2]));
  return nearest;
}

// Every point of a triangle, its edges included, lies within spacing / sqrt(2) of a sample:
// rectangles of any size, slivers, obtuse and tilted triangles, the thin triangles of a fan.
TEST(MeshSampling, EveryPointIsNearASample) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-40.0, 40.0);
  std::vector<std::vector<SceneTriangle>> meshes;
  for (int m = 0; m < 40; ++m) {
    ScenePoint p[3];
    for (ScenePoint& q : p)
      for (double& v : q) v = coordinate(random);
    meshes.push_back({{p[0], p[1], p[2]}});
  }
  meshes.push_back({{{0, 0, 0}, {60, 0, 0}, {30, 0.5, 0}}});        // a sliver
  meshes.push_back({{{0, 0, 0}, {10000, 0, 0}, {5000, 0.001, 0}}});  // 10 m long, 1 um wide
  meshes.push_back({{{0, 0, 0}, {60, 0, 0}, {2, 40, 0}}});          // a steep side
  meshes.push_back({{{0, 0, 0}, {17.3, 0, 0}, {17.3, 0, 11.1}},      // a rectangle, not whole spacings
                    {{0, 0, 0}, {17.3, 0, 11.1}, {0, 0, 11.1}}});
  const std::vector<SceneTriangle> fan = Fan(360, 500);
  meshes.emplace_back(fan.begin(), fan.begin() + 20);               // a sector of a round table top
  meshes.push_back({{{0, 0, 0}, {30, 0, 0}, {30, 0, 0}}});          // a segment
  const double spacing = 5.0;
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    std::vector<ScenePoint> samples;
    ASSERT_TRUE(SampleTriangles(meshes[m], spacing, 1000000, samples));
    ASSERT_TRUE(std::is_sorted(samples.begin(), samples.end()));
    ASSERT_EQ(std::adjacent_find(samples.begin(), samples.end()), samples.end());
    double worst = 0.0;
    for (const SceneTriangle& t : meshes[m]) {
      const int n = 60;
      for (int i = 0; i <= n; ++i) {
        for (int j = 0; i + j <= n; ++j) {
          ScenePoint q;
          for (int k = 0; k < 3; ++k) q[k] = (t.a[k] * (n - i - j) + t.b[k] * i + t.c[k] * j) / n;
          worst = std::max(worst, Nearest(samples, q, spacing));
        }
      }
    }
    EXPECT_LE(worst, spacing / std::sqrt(2.0) + 1e-9) << "mesh " << m;
  }
  std::vector<ScenePoint> samples;
  EXPECT_FALSE(SampleTriangles(meshes.back(), spacing, 3, samples));
  EXPECT_TRUE(samples.empty());
}

// The samples follow a surface's area: a sliver gives a row along its length, and a round table
// top made as a fan of thin triangles about what a grid over its area gives, not the square of
// the triangles' length each.
TEST(MeshSampling, SamplesFollowTheArea) {
  const double spacing = 5.0;
  std::vector<ScenePoint> sliver;
  ASSERT_TRUE(SampleTriangles({{{0, 0, 0}, {10000, 0, 0}, {5000, 0.001, 0}}}, spacing, 20000000, sliver));
  EXPECT_GE(sliver.size(), 10000 / spacing);
  EXPECT_LE(sliver.size(), 3 * 10000 / spacing);

  std::vector<ScenePoint> disc;
  ASSERT_TRUE(SampleTriangles(Fan(360, 500), spacing, 20000000, disc));
  const double grid = std::acos(-1.0) * 500 * 500 / (spacing * spacing);
  EXPECT_GE(disc.size(), grid / 2);
  EXPECT_LE(disc.size(), 2 * grid);
}

}  // namespace
