/*
 * Checks the generator against fixed values and a scalar reference, and its scaling to 0 through
 * 1. The generator's state is shared between calls, so each test seeds it before drawing.
 */
#include "Random.h"

#include "bench_planning_sfmt_ref.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Random, Seed1234GivesThePublishedPrefix) {
  InitRandom(1234);
  const std::uint32_t expected[] = {3440181298U, 1564997079U, 1510669302U, 2930277156U,
                                    1452439940U, 3796268453U, 423124208U,  2143818589U};
  for (std::uint32_t e : expected) EXPECT_EQ(NextRandom32(), e);
}

// Outputs 624 and 625 straddle the second regeneration; the scalar block
// recursion is an independent second computation of the same sequence.
TEST(Random, MatchesTheScalarRecursionAcrossRegenerations) {
  for (std::uint32_t seed : {0U, 1U, 1234U, 4357U, 0x80000000U, 0xffffffffU}) {
    InitRandom(seed);
    ScalarSfmtReference reference(seed);
    // 1877 outputs: three full blocks of 624 and 5 words of a fourth.
    for (int i = 0; i < 3 * 624 + 5; ++i) {
      const std::uint32_t got = NextRandom32();
      const std::uint32_t want = reference.Next();
      ASSERT_EQ(got, want) << "seed " << seed << " output " << i + 1;
    }
  }
}

TEST(Random, FirstOutputIsNotTheSeed) {
  InitRandom(1234);
  EXPECT_NE(NextRandom32(), 1234U);
}

TEST(Random, ReseedingRestartsTheSequence) {
  InitRandom(77);
  const std::uint32_t first = NextRandom32();
  // 1000 draws end inside the second block, so reseeding must also drop its unread words.
  for (int i = 0; i < 1000; ++i) NextRandom32();
  InitRandom(77);
  EXPECT_EQ(NextRandom32(), first);
}

TEST(Random, UnitScalingReachesBothEnds) {
  EXPECT_EQ(RandomWordToUnit(0U), 0.0);
  EXPECT_EQ(RandomWordToUnit(0xFFFFFFFFU), 1.0);
  // Dividing by 2^32 - 1 makes the largest word exactly 1.0 and puts this one just above 0.5.
  EXPECT_EQ(RandomWordToUnit(0x80000000U), 2147483648.0 / 4294967295.0);
  InitRandom(1234);
  EXPECT_EQ(NextRandomUnit(), 3440181298.0 / 4294967295.0);
}

}  // namespace
