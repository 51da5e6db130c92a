/*
 * Computes an original's samples straight from its formula, frame by frame, as a decaying tone
 * with noise or as a chirp. The key kind sets the pitch and the phase the level. The noise
 * restarts from the same seed in every call, so equal arguments give equal samples.
 */
#include "synth/originals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace synth {

namespace {

constexpr double KIND_PITCH[] = {1, 0.72, 0.85};  // key, space, large
constexpr double PRESS_LEVEL = 0.8;
constexpr double RELEASE_LEVEL = 0.28;
constexpr std::uint64_t NOISE_SEED = 78123;

}  // namespace

std::size_t original_length(const Formula& formula, double rate) {
  // Rounds up to keep a partial last frame: 0.0101 s at 44100 Hz is 445.41 frames and gives 446.
  return static_cast<std::size_t>(std::ceil(rate * formula.duration));
}

std::vector<float> render_original(const Formula& formula, KeyKind kind, Phase phase, double rate) {
  constexpr double TAU = 2 * std::numbers::pi;
  const double pitch = formula.freq * KIND_PITCH[static_cast<std::size_t>(kind)];
  const double level = phase == Phase::up ? RELEASE_LEVEL : PRESS_LEVEL;
  std::vector<float> samples(original_length(formula, rate));
  std::uint64_t seed = NOISE_SEED;
  double low = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // Park-Miller minimal standard; the product stays below 2^46.
    seed = seed * 16807 % 2147483647;
    const double noise = static_cast<double>(seed) / 1073741823.5 - 1;
    // A one-pole low-pass whose weights sum to 1, so low stays within the noise's range of -1 to
    // 1.
    low = low * 0.72 + noise * 0.28;
    const double attack = std::min(1.0, t / 0.001);
    double value;
    if (formula.chirp) {
      // The phase's slope is 1 - 4.4 t, so at 0.05 s the tone has fallen to 0.78 of its pitch.
      value = std::sin(TAU * pitch * (t - 2.2 * t * t)) * std::exp(-65 * t) * 0.65;
    } else {
      value = (std::sin(TAU * pitch * t) * 0.35 + low * 0.8) * std::exp(-formula.tone_decay * t);
      value += noise * std::exp(-formula.noise_decay * t) * 0.6;
      if (formula.partial) value += std::sin(TAU * 2200 * t) * std::exp(-45 * t) * 0.12;
    }
    samples[i] = static_cast<float>(value * attack * level);
  }
  return samples;
}

}  // namespace synth
