#pragma once
// Sound packs' audio, decoded from bytes in memory by the system's or a
// packaged library (one file per OS).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vocabulary/result.h"

struct DecodedAudio {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// WAV, Ogg Vorbis, MP3, FLAC from memory; a refusal sentence for anything else or a cut-short file.
// Refusals are sentences about "The file" ("The file is cut short."), so that a caller can name it.
// More than max_samples samples (all channels) is refused too, before they are all decoded.
Result<DecodedAudio> decode_audio(std::span<const std::uint8_t> bytes, std::size_t max_samples);
