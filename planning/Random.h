#pragma once

#include <cstdint>

// The SFMT-19937 generator the planner draws its samples from. Each thread
// has a state of its own (the panel plans on its one thread, as before), so
// that planners on several threads never share or reseed each other's stream.

// Seeds the state from a 32-bit seed: the next output comes from the state
// filled from it, its period certified, then freshly regenerated. The filling
// waits for that output, so seeding again before it costs nothing.
void InitRandom(std::uint32_t seed);

std::uint32_t NextRandom32();

// The next output scaled into the closed interval [0, 1].
double NextRandomUnit();

// The scaling NextRandomUnit applies: divides by 2^32 - 1, so a word of 0
// gives 0.0 and a word with every bit set gives 1.0.
inline double RandomWordToUnit(std::uint32_t word) {
  return static_cast<double>(word) / 4294967295.0;
}
