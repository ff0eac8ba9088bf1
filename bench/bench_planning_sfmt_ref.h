/*
 * Draws 32-bit words one at a time from a table of 624, which is refilled in place whenever it is
 * used up. The constructor spreads the seed over the table, corrects at most one bit for the
 * period, and marks the table as spent, so the first draw already causes a refill. All state sits
 * in the object, so instances do not disturb each other and equal seeds give equal sequences.
 */
#pragma once

#include <cstdint>

// A plain scalar SFMT-19937 with a state of its own: the yardstick the
// vectorised process-wide source is measured and checked against.
class ScalarSfmtReference {
 public:
  explicit ScalarSfmtReference(std::uint32_t seed) {
    m_word[0] = seed;
    for (int i = 1; i < kWords; ++i) {
      const std::uint32_t prev = m_word[i - 1];
      // Unsigned arithmetic wraps modulo 2^32 here, which the seeding relies on.
      m_word[i] = 1812433253U * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
    }
    CertifyPeriod();
    m_index = kWords;
  }

  std::uint32_t Next() {
    if (m_index >= kWords) {
      Regenerate();
      m_index = 0;
    }
    return m_word[m_index++];
  }

 private:
  static constexpr int kBlocks = 156;
  static constexpr int kWords = 624;
  static constexpr int kPos1 = 122;
  static constexpr int kSl1 = 18;
  // kSl2 and kSr2 count bytes across a whole 128-bit block, while kSl1 and kSr1 count bits within
  // each 32-bit word.
  static constexpr int kSl2 = 1;
  static constexpr int kSr1 = 11;
  static constexpr int kSr2 = 1;
  static constexpr std::uint32_t kMask[4] = {0xdfffffefU, 0xddfecb7fU, 0xbffaffffU, 0xbffffff6U};
  static constexpr std::uint32_t kParity[4] = {0x00000001U, 0U, 0U, 0x13c9e684U};

  // Shifts of a whole 128-bit block (words w[0] low .. w[3] high) by bytes.
  static void ShiftLeft128(std::uint32_t out[4], const std::uint32_t in[4], int bytes) {
    const std::uint64_t hi = (std::uint64_t{in[3]} << 32) | in[2];
    const std::uint64_t lo = (std::uint64_t{in[1]} << 32) | in[0];
    std::uint64_t oh = hi << (bytes * 8);
    const std::uint64_t ol = lo << (bytes * 8);
    // Carries the bits that leave the low half into the high half: for bytes = 1, the top 8 bits
    // of lo. bytes must be 1 to 7, since 0 would shift a 64-bit value by 64, which is undefined.
    oh |= lo >> (64 - bytes * 8);
    out[0] = static_cast<std::uint32_t>(ol);
    out[1] = static_cast<std::uint32_t>(ol >> 32);
    out[2] = static_cast<std::uint32_t>(oh);
    out[3] = static_cast<std::uint32_t>(oh >> 32);
  }
  static void ShiftRight128(std::uint32_t out[4], const std::uint32_t in[4], int bytes) {
    const std::uint64_t hi = (std::uint64_t{in[3]} << 32) | in[2];
    const std::uint64_t lo = (std::uint64_t{in[1]} << 32) | in[0];
    const std::uint64_t oh = hi >> (bytes * 8);
    std::uint64_t ol = lo >> (bytes * 8);
    ol |= hi << (64 - bytes * 8);
    out[0] = static_cast<std::uint32_t>(ol);
    out[1] = static_cast<std::uint32_t>(ol >> 32);
    out[2] = static_cast<std::uint32_t>(oh);
    out[3] = static_cast<std::uint32_t>(oh >> 32);
  }
  static void Recursion(std::uint32_t r[4], const std::uint32_t a[4], const std::uint32_t b[4],
                        const std::uint32_t c[4], const std::uint32_t d[4]) {
    std::uint32_t x[4];
    std::uint32_t y[4];
    ShiftLeft128(x, a, kSl2);
    ShiftRight128(y, c, kSr2);
    for (int k = 0; k < 4; ++k)
      r[k] = a[k] ^ x[k] ^ ((b[k] >> kSr1) & kMask[k]) ^ y[k] ^ (d[k] << kSl1);
  }
  void Regenerate() {
    const std::uint32_t* r1 = &m_word[4 * (kBlocks - 2)];
    const std::uint32_t* r2 = &m_word[4 * (kBlocks - 1)];
    for (int i = 0; i < kBlocks; ++i) {
      // The partner block lies 122 ahead and wraps round: i = 33 uses block 155, i = 34 uses block
      // 0, which this pass has already refilled.
      const int j = (i < kBlocks - kPos1) ? i + kPos1 : i + kPos1 - kBlocks;
      std::uint32_t* out = &m_word[4 * i];
      std::uint32_t r[4];
      Recursion(r, out, &m_word[4 * j], r1, r2);
      for (int k = 0; k < 4; ++k) out[k] = r[k];
      // r1 and r2 trail as the two blocks written last; at the start of a pass they are the final
      // two of the previous one.
      r1 = r2;
      r2 = out;
    }
  }
  void CertifyPeriod() {
    std::uint32_t inner = 0;
    for (int i = 0; i < 4; ++i) inner ^= m_word[i] & kParity[i];
    // Folds 32 bits into bit 0, which ends up as the parity of them all. Odd parity needs no
    // correction.
    for (int s = 16; s > 0; s >>= 1) inner ^= inner >> s;
    if ((inner & 1U) == 1U) return;
    for (int i = 0; i < 4; ++i) {
      for (int bit = 0; bit < 32; ++bit) {
        if (((1U << bit) & kParity[i]) != 0) {
          // Flipping one bit that kParity selects turns the even parity odd, so a single change is
          // enough.
          m_word[i] ^= 1U << bit;
          return;
        }
      }
    }
  }

  std::uint32_t m_word[kWords];
  int m_index;
};
