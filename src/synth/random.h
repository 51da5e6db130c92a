#pragma once
// The seeded generator every render draws from (Mulberry32): equal seeds give
// equal sounds on every run, in the native half and in the page.

#include <cstdint>

namespace synth {

struct Mulberry32 {
  std::uint32_t state;

  // The next draw in [0, 1). The increment comes before the first output.
  double next() {
    state += 0x6D2B79F5u;
    std::uint32_t r = (state ^ (state >> 15)) * (state | 1u);
    r = (r + ((r ^ (r >> 7)) * (r | 61u))) ^ r;
    return static_cast<double>(r ^ (r >> 14)) / 4294967296.0;
  }

  // A factor uniform in [1 - spread, 1 + spread).
  double jitter(double spread) { return 1 + (next() * 2 - 1) * spread; }
};

// The generator for `seed` after `skipped` draws: the state only ever advances
// by the increment, so skipping is one multiplication.
constexpr Mulberry32 seeded_after(std::uint32_t seed, std::uint32_t skipped) {
  return Mulberry32{seed + skipped * 0x6D2B79F5u};
}

}  // namespace synth
