/*
 * Checks the small fixed-size matrix helpers that the kinematics is built on: elementary
 * rotations, link transforms, chained products, a tolerance comparison, and the conversion between
 * matrices and roll, pitch, yaw. Most results are held against the dense reference, by bits or by
 * value, and the rest against closed formulas. Reading angles from a matrix gets the most
 * attention, since it tries four candidates in a fixed order and noise decides which one wins.
 */
#include "MatrixHelpers.h"

#include "Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

const double kPi = std::acos(-1.0);

// Equal values (a zero's sign aside).
template <int m, int n>
bool SameValues(const cv::Matx<double, m, n>& a, const cv::Mat& b) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      if (a(i, j) != b.at<double>(i, j)) return false;
  return true;
}

template <typename T, int m, int n>
bool SameBits(const cv::Matx<T, m, n>& a, const cv::Mat& b) {
  // Comparing bytes also tells +0 from -0. It reads the dense matrix as one run from its first
  // row, so that matrix must be continuous and hold elements of type T.
  return b.rows == m && b.cols == n && std::memcmp(a.val, b.ptr<T>(), sizeof a.val) == 0;
}

TEST(MatrixHelpers, ElementaryRotationsAndLinkTransforms) {
  cv::Matx33d ry, rz;
  RotationY(0.3, ry);
  RotationZ(0.3, rz);
  EXPECT_TRUE(SameBits(ry, ref::Rot('y', 0.3)));
  EXPECT_TRUE(SameBits(rz, ref::Rot('z', 0.3)));

  // A pure joint angle is Rz; a pure twist with a link length is Rx plus a shift along x.
  cv::Matx44d t;
  LinkTransform(0, 0, 0, 0.7, t);
  cv::Matx33d block = t.get_minor<3, 3>(0, 0);
  // Compared by value because the link formula yields signed zeros: with a zero twist, -sin(0) is
  // -0, where the plain rotation holds +0.
  EXPECT_TRUE(SameValues(block, ref::Rot('z', 0.7)));
  EXPECT_EQ(t(0, 3), 0.0);
  EXPECT_EQ(t(1, 3), 0.0);
  EXPECT_EQ(t(2, 3), 0.0);

  LinkTransform(326, 0.4, 0, 0, t);
  block = t.get_minor<3, 3>(0, 0);
  EXPECT_TRUE(SameValues(block, ref::Rot('x', 0.4)));
  EXPECT_EQ(t(0, 3), 326.0);
  EXPECT_EQ(t(3, 3), 1.0);

  // The full table, and LinkRotation as its rotation block.
  LinkTransform(400, -1.2, 100, 0.9, t);
  EXPECT_TRUE(SameBits(t, ref::LinkTransform(400, -1.2, 100, 0.9)));
  cv::Matx33d lr;
  LinkRotation(-1.2, 0.9, lr);
  EXPECT_TRUE(SameBits(lr, ref::LinkRotation(-1.2, 0.9)));
}

TEST(MatrixHelpers, SinglePrecisionMatricesGetRoundedValues) {
  cv::Matx33f rz;
  RotationZ(0.3, rz);
  // The sine and cosine are taken in double and rounded once on storing; computing in float
  // throughout could differ in the last bit.
  EXPECT_EQ(rz(0, 0), static_cast<float>(std::cos(0.3)));
  EXPECT_EQ(rz(0, 1), static_cast<float>(-std::sin(0.3)));
  cv::Matx44f t;
  LinkTransform(400, -1.2, 100, 0.9, t);
  EXPECT_EQ(t(1, 3), static_cast<float>(-std::sin(-1.2) * 100));
}

TEST(MatrixHelpers, RollPitchYawIsFixedAxesXThenYThenZ) {
  cv::Matx33d m;
  RollPitchYawToMatrix(0.1, -0.4, 2.5, m);
  EXPECT_TRUE(SameBits(m, ref::RollPitchYaw(0.1, -0.4, 2.5)));
  // A pure yaw turns x into (cos, sin, 0).
  RollPitchYawToMatrix(0, 0, 0.5, m);
  EXPECT_DOUBLE_EQ(m(0, 0), std::cos(0.5));
  EXPECT_DOUBLE_EQ(m(1, 0), std::sin(0.5));
}

TEST(MatrixHelpers, ChainProductMatchesTheLibraryMultiplyBitForBit) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-2, 2);
  // Zeros of both signs included: the library's sums start at +0.
  auto fill = [&](auto& m) {
    for (double& v : m.val) {
      // With r uniform in -2..2, about a fifth of the elements become -0 and 15 percent +0. A sum
      // seeded with its first product would stay -0 when all its products are -0, while one
      // started at +0 gives +0.
      const double r = u(gen);
      v = r > 1.2 ? -0.0 : (r > 0.6 ? 0.0 : r);
    }
  };
  for (int trial = 0; trial < 2000; ++trial) {
    cv::Matx44d a, b, c, d;
    fill(a), fill(b), fill(c), fill(d);
    // Copies taken before the products, to show afterwards that ChainProduct leaves its inputs
    // alone.
    const cv::Matx44d a0 = a, b0 = b;
    EXPECT_TRUE(SameBits(ChainProduct(a, b), ref::Gemm(cv::Mat(a), cv::Mat(b))));
    EXPECT_TRUE(SameBits(ChainProduct(a, b, c, d),
                         ref::Chain({cv::Mat(a), cv::Mat(b), cv::Mat(c), cv::Mat(d)})));
    EXPECT_EQ(std::memcmp(a.val, a0.val, sizeof a.val), 0);
    EXPECT_EQ(std::memcmp(b.val, b0.val, sizeof b.val), 0);
    cv::Matx33d p, q, r;
    fill(p), fill(q), fill(r);
    EXPECT_TRUE(SameBits(ChainProduct(p, q, r), ref::Chain({cv::Mat(p), cv::Mat(q), cv::Mat(r)})));
    // The checks above do not stop the test, so the loop ends at the first bad trial instead of
    // reporting up to 2000.
    if (testing::Test::HasFailure()) break;
  }
}

TEST(MatrixHelpers, MatricesNearComparesTheRotationBlocksOnly) {
  cv::Matx33d r;
  RollPitchYawToMatrix(0.2, 0.3, 0.4, r);
  // The huge filler sits in every element outside the rotation block, so reading the fourth row or
  // column would fail even before tolerance matters.
  cv::Matx44d t = cv::Matx44d::all(1e6);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t(i, j) = r(i, j);
  EXPECT_TRUE(MatricesNear(t, r, 0.0));
  EXPECT_TRUE(MatricesNear(r, t, 0.0));

  cv::Matx33d a = cv::Matx33d::zeros(), b = a;
  b(2, 1) = 0.25;  // exactly representable: the difference equals the tolerance
  EXPECT_TRUE(MatricesNear(a, b, 0.25));
  EXPECT_FALSE(MatricesNear(a, b, std::nextafter(0.25, 0.0)));
  b(2, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(MatricesNear(a, b, 0.0));  // not a number is not "greater"
}

struct RpyCase {
  const char* name;
  double m[9];
  double roll, pitch, yaw;
};

TEST(MatrixHelpers, MatrixToRollPitchYawTriesFourCandidatesInOrder) {
  const double s = std::sin(0.5), c = std::cos(0.5);
  // Matrices are listed row by row. In the pitch-up case m(0,0) and m(1,0) are zero, so candidate
  // 1 gets yaw 0 and misses elements by sin(0.5) = 0.479; candidate 3 recovers 0.5 from the top
  // row instead. The reflection's yaw of -pi comes from atan2(0, -0), which is pi, with its sign
  // turned.
  const RpyCase cases[] = {
      {"identity: candidate 1", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0},
      {"pitch up, exact zeros: candidate 3", {0, -s, c, 0, c, s, -1, 0, 0}, 0, kPi / 2, 0.5},
      {"pitch down, exact zeros: candidate 4", {0, -s, -c, 0, c, -s, 1, 0, 0}, 0, -kPi / 2, 0.5},
      // No rotation at all: none passes and the fourth candidate stays.
      {"reflection: fourth kept", {1, 0, 0, 0, 1, 0, 0, 0, -1}, 0, -kPi / 2, -kPi},
  };
  for (const RpyCase& k : cases) {
    SCOPED_TRACE(k.name);
    const cv::Matx33d m(k.m);
    // The odd start values make an output that is left unwritten show up.
    double roll = 9, pitch = 9, yaw = 9;
    MatrixToRollPitchYaw(m, roll, pitch, yaw);
    EXPECT_DOUBLE_EQ(roll, k.roll);
    EXPECT_DOUBLE_EQ(pitch, k.pitch);
    EXPECT_DOUBLE_EQ(yaw, k.yaw);
  }
}

TEST(MatrixHelpers, SecondCandidateRescuesASlightlySkewedMatrix) {
  // A rotation with element noise below the tolerance: the first candidate misses by more than
  // 0.05, the second (all arc tangent arguments negated) fits.
  const cv::Matx33d m(0.94133962905827651, -0.090080556582512655, -0.32378540522811666,
                      -0.33092253367412555, -0.32976072730397921, -0.87460734218100444,
                      0.024750898048180578, 0.92944192436485173, -0.39328199885750637);
  double roll, pitch, yaw;
  MatrixToRollPitchYaw(m, roll, pitch, yaw);
  const double c = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0));
  // Negating both arguments turns each angle by half a turn. Multiplied out, that equals the first
  // candidate with its pitch sign flipped, so it can step in only while pitch is small. Here
  // m(2,0) is 0.0248, a pitch of about 1.4 degrees.
  EXPECT_EQ(yaw, std::atan2(-m(1, 0), -m(0, 0)));
  EXPECT_EQ(pitch, std::atan2(m(2, 0), -c));
  EXPECT_EQ(roll, std::atan2(-m(2, 1), -m(2, 2)));
}

TEST(MatrixHelpers, MatrixToRollPitchYawReadsTheBlockOfATransformAndInvertsRollPitchYaw) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    // Roll and yaw stay inside plus or minus pi and pitch below 90 degrees, where each rotation
    // has one triple, so the input angles themselves must come back.
    const double roll = 3 * u(gen), pitch = 1.5 * u(gen), yaw = 3 * u(gen);
    cv::Matx33d m;
    RollPitchYawToMatrix(roll, pitch, yaw, m);
    cv::Matx44d t = cv::Matx44d::eye();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t(i, j) = m(i, j);
    double r, p, y, r4, p4, y4, rr, pr, yr;
    MatrixToRollPitchYaw(m, r, p, y);
    MatrixToRollPitchYaw(t, r4, p4, y4);
    ref::MatrixToRpy(cv::Mat(m), rr, pr, yr);
    ASSERT_EQ(r, rr);
    ASSERT_EQ(p, pr);
    ASSERT_EQ(y, yr);
    ASSERT_EQ(r, r4);
    ASSERT_EQ(p, p4);
    ASSERT_EQ(y, y4);
    ASSERT_NEAR(r, roll, 1e-9);
    ASSERT_NEAR(p, pitch, 1e-9);
    ASSERT_NEAR(y, yaw, 1e-9);
  }
}

// Matrices with element noise around the tolerance: the candidate chosen, and so every output
// bit, must be the dense computation's, also where the rebuilt matrix misses M by about 0.05.
TEST(MatrixHelpers, NoisyMatricesChooseTheSameCandidateAsTheDenseComputation) {
  std::mt19937_64 gen(13);
  std::uniform_real_distribution<double> u(-1, 1);
  int chosen[4] = {};
  for (int trial = 0; trial < 200000; ++trial) {
    cv::Matx33d m;
    RollPitchYawToMatrix(3 * u(gen), 1.6 * u(gen), 3 * u(gen), m);
    const double noise = trial % 2 ? 0.03 : 0.06;
    for (double& v : m.val) v += noise * u(gen);
    if (trial % 7 == 0) m(0, 0) = m(1, 0) = 0;  // pitch at plus or minus 90 degrees
    double r, p, y, rr, pr, yr;
    MatrixToRollPitchYaw(m, r, p, y);
    ref::MatrixToRpy(cv::Mat(m), rr, pr, yr);
    ASSERT_EQ(r, rr) << trial;
    ASSERT_EQ(p, pr) << trial;
    ASSERT_EQ(y, yr) << trial;
    const double c = std::sqrt(m(0, 0) * m(0, 0) + m(1, 0) * m(1, 0));
    // The yaw test is needed as well: when the first column's top two elements are zero, candidate
    // 1 also gives a pitch of plus or minus 90 degrees and would be mistaken for candidate 3 or 4.
    if (p == std::atan2(-m(2, 0), c) && y == std::atan2(m(1, 0), m(0, 0))) ++chosen[0];
    else if (p == std::atan2(m(2, 0), -c)) ++chosen[1];
    else if (p == kPi / 2) ++chosen[2];
    else ++chosen[3];
  }
  for (int k = 0; k < 4; ++k) EXPECT_GT(chosen[k], 100) << "candidate " << k + 1;
}

}  // namespace
