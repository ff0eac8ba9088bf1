#include "Random.h"

#include <emmintrin.h>

#if !defined(__SSE2__)
#error "the random source needs SSE2 (every x86-64 target has it)"
#endif

namespace {

// Parameter set of Mersenne exponent 19937.
constexpr int kBlocks = 19937 / 128 + 1;  // 156 blocks of 128 bits
constexpr int kWords = kBlocks * 4;       // 624
constexpr int kPos1 = 122;
constexpr int kSl1 = 18;
constexpr int kSl2 = 1;  // in bytes, over the whole 128-bit block
constexpr int kSr1 = 11;
constexpr int kSr2 = 1;  // in bytes, over the whole 128-bit block
constexpr std::uint32_t kMask[4] = {0xdfffffefU, 0xddfecb7fU, 0xbffaffffU, 0xbffffff6U};
constexpr std::uint32_t kParity[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};

// Word 4k of block k is its least significant 32 bits, which is also the
// lane order of an SSE2 register loaded from memory.
struct RandomState {
  alignas(16) std::uint32_t word[kWords];
  int index;
  // The seed InitRandom was last given, while its words are still to be
  // filled: that waits for the first draw, so that a seed replaced before any
  // draw (a planner seeds from the clock, then its caller from its own seed)
  // costs nothing.
  bool seedPending;
  std::uint32_t seed;
};

// One state per thread: a seeded plan draws the same samples whatever other
// threads plan meanwhile.
thread_local RandomState g_random{};

inline __m128i Recursion(__m128i a, __m128i b, __m128i c, __m128i d, __m128i mask) {
  __m128i z = _mm_srli_si128(c, kSr2);
  z = _mm_xor_si128(z, a);
  z = _mm_xor_si128(z, _mm_slli_epi32(d, kSl1));
  z = _mm_xor_si128(z, _mm_slli_si128(a, kSl2));
  z = _mm_xor_si128(z, _mm_and_si128(_mm_srli_epi32(b, kSr1), mask));
  return z;
}

// The block recursion over the whole state, in place.
void RegenerateRandom(RandomState& state) {
  __m128i* block = reinterpret_cast<__m128i*>(state.word);
  const __m128i mask = _mm_set_epi32(static_cast<int>(kMask[3]), static_cast<int>(kMask[2]),
                                     static_cast<int>(kMask[1]), static_cast<int>(kMask[0]));
  __m128i r1 = _mm_load_si128(&block[kBlocks - 2]);
  __m128i r2 = _mm_load_si128(&block[kBlocks - 1]);
  int i = 0;
  for (; i < kBlocks - kPos1; ++i) {
    const __m128i r = Recursion(_mm_load_si128(&block[i]), _mm_load_si128(&block[i + kPos1]), r1, r2, mask);
    _mm_store_si128(&block[i], r);
    r1 = r2;
    r2 = r;
  }
  for (; i < kBlocks; ++i) {
    const __m128i r =
        Recursion(_mm_load_si128(&block[i]), _mm_load_si128(&block[i + kPos1 - kBlocks]), r1, r2, mask);
    _mm_store_si128(&block[i], r);
    r1 = r2;
    r2 = r;
  }
}

// Flips the lowest parity bit when the seeded state would not have the full period.
void CertifyPeriod(RandomState& state) {
  std::uint32_t inner = 0;
  for (int i = 0; i < 4; ++i) inner ^= state.word[i] & kParity[i];
  for (int shift = 16; shift > 0; shift >>= 1) inner ^= inner >> shift;
  if ((inner & 1U) == 1U) return;
  for (int i = 0; i < 4; ++i) {
    for (int bit = 0; bit < 32; ++bit) {
      const std::uint32_t work = 1U << bit;
      if ((work & kParity[i]) != 0) {
        state.word[i] ^= work;
        return;
      }
    }
  }
}

// The words of a seed, its period certified.
void FillFromSeed(RandomState& state, std::uint32_t seed) {
  state.word[0] = seed;
  for (int i = 1; i < kWords; ++i) {
    const std::uint32_t prev = state.word[i - 1];
    state.word[i] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
  }
  CertifyPeriod(state);
}

// The next block of outputs: the pending seed's words first, if any. Kept
// out of line, so that a draw from the current block stays a few instructions.
[[gnu::noinline]] void RefillRandom(RandomState& state) {
  if (state.seedPending) {
    FillFromSeed(state, state.seed);
    state.seedPending = false;
  }
  RegenerateRandom(state);
  state.index = 0;
}

}  // namespace

void InitRandom(std::uint32_t seed) {
  RandomState& state = g_random;
  state.seed = seed;
  state.seedPending = true;
  state.index = kWords;
}

std::uint32_t NextRandom32() {
  RandomState& state = g_random;
  if (state.index >= kWords) RefillRandom(state);
  return state.word[state.index++];
}

double NextRandomUnit() { return RandomWordToUnit(NextRandom32()); }
