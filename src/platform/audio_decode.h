#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include "vocabulary/result.h"
struct DecodedAudio { std::uint32_t rate = 0; std::uint32_t channels = 0; std::vector<float> samples; }; // interleaved
// WAV, Ogg Vorbis, MP3, FLAC from memory; a refusal sentence for anything else or a cut-short file.
Result<DecodedAudio> decode_audio(std::span<const std::uint8_t> bytes, std::size_t max_samples);
