#pragma once
// One rendered variant of a switch: a key of one kind going down or coming
// up, with a seed that fixes its small random differences. Voices are
// scheduled on a 0.35 s timeline at the render rate, summed, levelled to the
// profile's peak and cut of their quiet lead-in.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "synth/catalogue.h"
#include "synth/catalogue_types.h"
#include "synth/random.h"
#include "vocabulary/key_kind.h"

namespace synth {

// 0.35 s at 44100 Hz, rounded up.
inline constexpr std::size_t SWITCH_FRAMES = 15435;
// One second of noise that every burst of a render reads.
inline constexpr std::size_t NOISE_FRAMES = 44100;

enum class Filter : unsigned char { bandpass, lowpass };

// One scheduled voice: a filtered noise burst or a gliding tone.
struct Voice {
  bool burst;
  double at, freq, decay, gain;
  double q = 0;  // bursts
  Filter filter = Filter::bandpass;
  double offset = 0;  // bursts: seconds into the noise table
  double drop = 1;    // tones: the glide's end as a factor of freq
  Wave wave = Wave::sine;
};

struct VoiceList {
  Voice voices[10];
  int count = 0;
};

// The voices of one press or release in schedule order, taking the draws each
// needs from `rand` (after the noise table's).
VoiceList switch_voices(const Profile& profile, KeyKind kind, Phase phase, Mulberry32& rand);

// The peak a levelled render reaches: releases sit below presses.
double level_target(const Profile& profile, KeyKind kind, Phase phase);

// Working memory of renders, reused from one to the next.
struct RenderScratch {
  double mix[SWITCH_FRAMES];
  double voice[SWITCH_FRAMES];
  float rendered[SWITCH_FRAMES];
  float noise[SWITCH_FRAMES + 2];  // the stretch of the noise table a burst reads
};

// The variant. The noise table's frames are drawn as a burst reads them
// (the generator skips ahead in one step), never the whole second.
std::vector<float> render_switch(const Profile& profile, KeyKind kind, Phase phase, std::uint32_t seed,
                                 RenderScratch& scratch);

// The same, making its own working memory.
std::vector<float> render_switch(const Profile& profile, KeyKind kind, Phase phase, std::uint32_t seed);

// Scales `samples` so their peak is `target` and returns the first frame kept
// (0.3 ms before the first that reaches 2 % of target). A silent render is
// left as it is, all kept.
std::size_t level_and_trim(std::span<float> samples, double target);

}  // namespace synth
