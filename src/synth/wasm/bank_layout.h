#pragma once
// A rendered bank as one block of bytes the page reads from the module's
// memory (little endian, as both wasm32 and x86-64 are):
//   f64 rate, f64 upPitch, u32 partCount, u32 sampleCount,
//   partCount x {u32 phase (0 down, 1 up), u32 kind (0 key, 1 space, 2 large), u32 length, u32 seed},
//   sampleCount f32 samples, the parts' one after another.

#include <vector>

#include "synth/bank.h"

namespace synth {

inline constexpr std::size_t BANK_HEADER_BYTES = 24;
inline constexpr std::size_t BANK_PART_BYTES = 16;

// Writes `bank` into `out`, replacing what it held.
void write_bank_layout(const RenderedBank& bank, std::vector<unsigned char>& out);

}  // namespace synth
