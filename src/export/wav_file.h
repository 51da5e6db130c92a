#pragma once
// The WAV container for mono 32-bit float samples (WAVE_FORMAT_IEEE_FLOAT),
// with the `fact` chunk a non-PCM file carries.

#include <span>
#include <string>

// The whole file's bytes, little-endian whatever the machine.
std::string mono_float_wav(std::span<const float> samples, unsigned rate);
