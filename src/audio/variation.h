#pragma once
// The generator behind variant choice and pitch variation: 64-bit xorshift
// with shifts 13, 7, 17, seeded the same on every run so every run draws the
// same sequence.

#include <cstdint>

inline constexpr std::uint64_t VARIATION_SEED = 0x9E3779B97F4A7C15ull;

// Advances `state` and returns a uniform number in [0, 1) from its top 53 bits.
constexpr double next_variation(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return static_cast<double>(x >> 11) * 0x1.0p-53;
}
