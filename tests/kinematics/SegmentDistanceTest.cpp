/*
 * Checks SegmentDistance, which takes the two end points of each of two segments, against
 * hand-worked distances and against a reference computed here by dense sampling. Both tests end in
 * ExpectMatchesReference, which brackets the answer between the reference and the reference less
 * its sampling error, then repeats the call with the segments swapped and with their ends
 * reversed. The first test runs a fixed table, the second random segments from a fixed seed.
 */
#include "SegmentDistance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Equal ends are allowed and stand for a single point; both tests use such segments.
struct Segment {
  double a[3], b[3];
};

double Length(const Segment& s) { return std::hypot(s.b[0] - s.a[0], s.b[1] - s.a[1], s.b[2] - s.a[2]); }

// Exact distance from a point to a segment: projection clamped to the segment.
double PointToSegment(const double p[3], const Segment& s) {
  const double d[3] = {s.b[0] - s.a[0], s.b[1] - s.a[1], s.b[2] - s.a[2]};
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = 0;
  // With equal ends the division would be 0/0, so t stays 0 and the result is the distance to s.a.
  if (len2 > 0)
    t = std::clamp(((p[0] - s.a[0]) * d[0] + (p[1] - s.a[1]) * d[1] + (p[2] - s.a[2]) * d[2]) / len2,
                   0.0, 1.0);
  // For p = (13, 4, 0) and a segment from the origin to (10, 0, 0), t = 1.3 is clamped to 1 and
  // the result is hypot(3, 4) = 5.
  return std::hypot(p[0] - (s.a[0] + t * d[0]), p[1] - (s.a[1] + t * d[1]), p[2] - (s.a[2] + t * d[2]));
}

// This makes 20000 intervals: a segment 10 long is sampled every 0.0005, so the error is at most
// 0.00025.
constexpr int kSamples = 20001;

// Brute force: the nearest of many evenly spaced points of `along` to `other`. It can only
// overestimate, by at most half a sample spacing.
double SampledDistance(const Segment& along, const Segment& other) {
  double best = HUGE_VAL;
  for (int i = 0; i < kSamples; ++i) {
    // Dividing by kSamples - 1 makes the last sample s = 1, so both ends are included.
    const double s = static_cast<double>(i) / (kSamples - 1);
    const double p[3] = {along.a[0] + s * (along.b[0] - along.a[0]), along.a[1] + s * (along.b[1] - along.a[1]),
                         along.a[2] + s * (along.b[2] - along.a[2])};
    best = std::min(best, PointToSegment(p, other));
  }
  return best;
}

// The distance lies between the sampled reference less its spacing and the reference, the same
// whichever way round the segments and their ends are given.
void ExpectMatchesReference(const Segment& p, const Segment& q) {
  const double reference = std::min(SampledDistance(p, q), SampledDistance(q, p));
  // The shorter segment bounds the error, because the reference is the smaller of the two sampled
  // distances. Lengths 10 and 5 give 5 / 40000 = 0.000125; if either is a point, only the 1e-9 for
  // rounding remains.
  const double slack = std::min(Length(p), Length(q)) / (2.0 * (kSamples - 1)) + 1e-9;
  const double d = SegmentDistance(p.a, p.b, q.a, q.b);
  // The reference joins actual points of both segments, so the true distance cannot exceed it.
  EXPECT_LE(d, reference + 1e-9);
  EXPECT_GE(d, reference - slack);
  EXPECT_NEAR(SegmentDistance(q.a, q.b, p.a, p.b), d, 1e-9);
  EXPECT_NEAR(SegmentDistance(p.b, p.a, q.b, q.a), d, 1e-9);
}

TEST(SegmentDistance, CasesAgainstExactValuesAndTheSampledReference) {
  // Over a length of 100 the second segment rises by only 1e-7, so the nearest points are at x =
  // 0, exactly 3 apart.
  const double kNearlyParallel = 1e-9;
  struct Case {
    const char* name;
    Segment p, q;
    // A negative value means no exact distance is given, and the case is checked against the
    // reference alone.
    double expected;
  };
  const Case cases[] = {
      {"crossing", {{-1, 0, 0}, {1, 0, 0}}, {{0, -1, 0}, {0, 1, 0}}, 0},
      {"skew, closest inside both", {{-1, 0, 0}, {1, 0, 0}}, {{0, -1, 3}, {0, 1, 3}}, 3},
      {"skew, closest at an end", {{0, 0, 0}, {1, 0, 0}}, {{3, -1, 4}, {3, 1, 4}}, std::hypot(2.0, 4.0)},
      {"parallel side by side", {{0, 0, 0}, {10, 0, 0}}, {{2, 5, 0}, {7, 5, 0}}, 5},
      {"parallel, opposite directions", {{0, 0, 0}, {10, 0, 0}}, {{7, 0, 5}, {2, 0, 5}}, 5},
      {"parallel, ends apart", {{0, 0, 0}, {10, 0, 0}}, {{13, 4, 0}, {20, 4, 0}}, 5},
      {"parallel, ends apart behind", {{0, 0, 0}, {10, 0, 0}}, {{-20, 4, 0}, {-3, 4, 0}}, 5},
      {"collinear overlapping", {{0, 0, 0}, {10, 0, 0}}, {{5, 0, 0}, {15, 0, 0}}, 0},
      {"collinear with a gap", {{0, 0, 0}, {10, 0, 0}}, {{12, 0, 0}, {15, 0, 0}}, 2},
      {"collinear, one inside the other", {{0, 0, 0}, {10, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}, 0},
      {"identical", {{1, 2, 3}, {4, 5, 6}}, {{1, 2, 3}, {4, 5, 6}}, 0},
      {"nearly parallel", {{0, 0, 0}, {100, 0, 0}}, {{0, 3, 0}, {100, 3 + 100 * kNearlyParallel, 0}}, 3},
      {"touching at ends", {{0, 0, 0}, {1, 1, 1}}, {{1, 1, 1}, {2, 0, 5}}, 0},
      {"T: end on the other's middle", {{0, 0, 0}, {0, 0, 5}}, {{-1, 0, 5}, {1, 0, 5}}, 0},
      {"point and point", {{1, 1, 1}, {1, 1, 1}}, {{4, 5, 1}, {4, 5, 1}}, 5},
      {"point off a segment's middle", {{5, 3, 0}, {5, 3, 0}}, {{0, 0, 0}, {10, 0, 0}}, 3},
      {"point beyond a segment's end", {{0, 0, 0}, {10, 0, 0}}, {{13, 4, 0}, {13, 4, 0}}, 5},
      {"point on a segment", {{0, 0, 0}, {10, 0, 0}}, {{6, 0, 0}, {6, 0, 0}}, 0},
      {"capsule-sized skew", {{522.8, 174.1, 845}, {522.8, 174.1, 675}},
       {{500, 20, 700}, {650, 30, 900}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected >= 0) {
      EXPECT_NEAR(SegmentDistance(c.p.a, c.p.b, c.q.a, c.q.b), c.expected, 1e-9);
    }
    ExpectMatchesReference(c.p, c.q);
  }
}

TEST(SegmentDistance, RandomSegmentsWithDegenerateAndParallelOnes) {
  std::mt19937 gen(41);
  std::uniform_real_distribution<double> coordinate(-300, 300);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    Segment p, q;
    for (int k = 0; k < 3; ++k) {
      p.a[k] = coordinate(gen);
      p.b[k] = coordinate(gen);
      q.a[k] = coordinate(gen);
      q.b[k] = coordinate(gen);
    }
    // Each remainder gets 60 of the 300 trials; remainder 0 keeps the segments as drawn.
    switch (i % 5) {
      case 1:  // q parallel to p, shifted and scaled (sometimes reversed)
        for (int k = 0; k < 3; ++k) q.b[k] = q.a[k] + (p.b[k] - p.a[k]) * unit(gen) * 1.5;
        break;
      case 2: {  // q on p's line
        // Drawn once for all three coordinates, which keeps q on p's line; s = 0.5 and t = 1.5
        // make q start at p's middle and run past p.b.
        const double s = unit(gen) * 2, t = unit(gen) * 2;
        for (int k = 0; k < 3; ++k) {
          q.a[k] = p.a[k] + s * (p.b[k] - p.a[k]);
          q.b[k] = p.a[k] + t * (p.b[k] - p.a[k]);
        }
        break;
      }
      case 3:  // q a single point
        std::copy(q.a, q.a + 3, q.b);
        break;
      case 4:  // both single points
        std::copy(p.a, p.a + 3, p.b);
        std::copy(q.a, q.a + 3, q.b);
        break;
      default:
        break;
    }
    ExpectMatchesReference(p, q);
  }
}

}  // namespace
