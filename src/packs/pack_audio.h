#pragma once
// Decoded audio brought to a pack's form: one or two channels, the output
// rate, 16-bit.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_decode.h"

// Interleaved samples at `from` Hz to `to` Hz, each channel through the same
// Kaiser-windowed sinc filter, low-passed below the lower Nyquist frequency.
std::vector<float> resample(std::span<const float> samples, std::uint32_t channels, std::uint32_t from,
                            std::uint32_t to);

// The audio as `channels` (1 or 2) channels at `rate`, 16-bit: a mono file is
// doubled for stereo, a file of more channels keeps its first two (front left
// and right in WAV, Vorbis and FLAC order).
std::vector<std::int16_t> convert_audio(const DecodedAudio& audio, std::uint32_t channels, std::uint32_t rate);
