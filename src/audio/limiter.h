#pragma once
// The mix's peak limiter: a burst of keys (a flood of 2,000 a second sums
// dozens of voices) would otherwise sit at full scale, hard-clipped, for as
// long as it lasts. The limiter takes the gain down at once when a frame would
// pass the ceiling, so the waveform keeps its shape below it, and lets the
// gain back up over about 100 ms. Below the ceiling with the gain at 1 a
// frame passes unchanged, bit for bit: ordinary typing never comes near it.
//
// Runs on the audio device's thread inside the mixer: no allocation, no lock.

#include <cmath>
#include <cstddef>

// -1 dBFS: the headroom a resampling device or sound server needs.
inline constexpr float LIMITER_CEILING = 0.891f;
// Per frame, the share of the way back to a gain of 1: a time constant of
// 100 ms at 48 kHz (109 ms at 44.1 kHz).
inline constexpr float LIMITER_RELEASE = 1.0f / 4800.0f;

struct Limiter {
  float gain = 1.0f;  // touched by the device's thread only
};

inline void release_limiter(Limiter& limiter) {
  if (limiter.gain >= 1.0f) return;
  limiter.gain += (1.0f - limiter.gain) * LIMITER_RELEASE;
  if (limiter.gain > 0.99999f) limiter.gain = 1.0f;  // back to passing frames unchanged
}

// One frame through the limiter.
inline float limit_frame(Limiter& limiter, float value) {
  const float magnitude = std::fabs(value);
  if (magnitude * limiter.gain > LIMITER_CEILING) limiter.gain = LIMITER_CEILING / magnitude;
  const float out = limiter.gain == 1.0f ? value : value * limiter.gain;
  release_limiter(limiter);
  return out;
}

// Silence passes the time too: the gain rises as it would under quiet frames.
inline void rest_limiter(Limiter& limiter, std::size_t frames) {
  for (std::size_t i = 0; i < frames && limiter.gain < 1.0f; ++i) release_limiter(limiter);
}
