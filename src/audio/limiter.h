#pragma once
// The mix's peak limiter: a burst of keys (a flood of 2,000 a second sums
// dozens of voices) would otherwise sit at full scale, hard-clipped, for as
// long as it lasts. The limiter takes the gain down at once when a frame would
// pass the ceiling, holds it there for a few cycles so the waveform keeps its
// shape below the ceiling instead of being flattened peak by peak, and then
// lets it back up over about 100 ms. With no reduction left a frame passes
// unchanged, bit for bit: ordinary typing never comes near the ceiling.
//
// Runs on the audio device's thread inside the mixer: no allocation, no lock.

#include <cmath>
#include <cstddef>
#include <cstdint>

// -1 dBFS: the headroom a resampling device or sound server needs.
inline constexpr float LIMITER_CEILING = 0.891f;
// Frames the reduced gain holds after it last had to come down: 10 ms at
// 48 kHz, two cycles of the lowest key sounds.
inline constexpr std::uint32_t LIMITER_HOLD_FRAMES = 480;
// Per frame after the hold, the share of the reduction given back: a time
// constant of 100 ms at 48 kHz (109 ms at 44.1 kHz).
inline constexpr float LIMITER_RELEASE = 1.0f / 4800.0f;

struct Limiter {
  // 1 - gain, kept as such so that its last small steps back to 0 are not
  // lost to rounding next to 1. Touched by the device's thread only.
  float reduction = 0.0f;
  std::uint32_t hold = 0;  // frames before the release starts
};

inline void release_limiter(Limiter& limiter) {
  if (limiter.hold > 0) {
    --limiter.hold;
    return;
  }
  limiter.reduction -= limiter.reduction * LIMITER_RELEASE;
  if (limiter.reduction < 1e-6f) limiter.reduction = 0.0f;  // back to passing frames unchanged
}

// One frame through the limiter.
inline float limit_frame(Limiter& limiter, float value) {
  const float magnitude = std::fabs(value);
  if (magnitude * (1.0f - limiter.reduction) > LIMITER_CEILING) {
    limiter.reduction = 1.0f - LIMITER_CEILING / magnitude;
    limiter.hold = LIMITER_HOLD_FRAMES;
  }
  const float out = limiter.reduction == 0.0f ? value : value * (1.0f - limiter.reduction);
  if (limiter.reduction > 0.0f) release_limiter(limiter);
  return out;
}

// One stereo frame: both sides take the gain of the louder, so the image holds.
inline void limit_pair(Limiter& limiter, float& left, float& right) {
  const float magnitude = std::fmax(std::fabs(left), std::fabs(right));
  if (magnitude * (1.0f - limiter.reduction) > LIMITER_CEILING) {
    limiter.reduction = 1.0f - LIMITER_CEILING / magnitude;
    limiter.hold = LIMITER_HOLD_FRAMES;
  }
  if (limiter.reduction > 0.0f) {
    left *= 1.0f - limiter.reduction;
    right *= 1.0f - limiter.reduction;
    release_limiter(limiter);
  }
}

// Silence passes the time too: the gain recovers as it would under quiet frames.
inline void rest_limiter(Limiter& limiter, std::size_t frames) {
  for (std::size_t i = 0; i < frames && limiter.reduction > 0.0f; ++i) release_limiter(limiter);
}
