/*
 * Builds a WAV file in memory, writing its numbers through put16 and put32, lowest byte first.
 */
#include "export/wav_file.h"

#include <bit>
#include <cstdint>

namespace {

void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string mono_float_wav(std::span<const float> samples, unsigned rate) {
  constexpr std::uint16_t IEEE_FLOAT = 3;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::string out;
  // 58 header bytes: 12 for RIFF and WAVE, 26 for fmt, 12 for fact, 8 for the data header.
  out.reserve(58 + data_bytes);
  out += "RIFF";
  // Leaves out the first 8 bytes: 100 samples make a 458-byte file and 450 here.
  put32(out, 4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
  out += "WAVE";
  out += "fmt ";
  put32(out, 18);
  put16(out, IEEE_FLOAT);
  put16(out, 1);  // channels
  put32(out, rate);
  put32(out, rate * 4);  // bytes a second
  put16(out, 4);         // bytes a frame
  put16(out, 32);        // bits a sample
  put16(out, 0);         // no extension
  out += "fact";
  put32(out, 4);
  put32(out, static_cast<std::uint32_t>(samples.size()));
  out += "data";
  put32(out, data_bytes);
  // Writes each float's bits unchanged, without scaling or clipping.
  for (const float sample : samples) put32(out, std::bit_cast<std::uint32_t>(sample));
  return out;
}
