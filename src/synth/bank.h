#pragma once
// A sound's bank: every rendered variant of it, per phase and kind, with the
// rate and the release pitch playback needs.

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/catalogue.h"
#include "synth/switch_render.h"
#include "vocabulary/key_kind.h"

namespace synth {

struct BankPart {
  Phase phase;
  KeyKind kind;
  std::uint32_t seed;  // the render's seed; 0 for an original
  std::vector<float> samples;
};

struct RenderedBank {
  double rate = 0;              // Hz
  double up_pitch = 1;          // playback-rate factor of release parts
  std::vector<BankPart> parts;  // presses before releases; kinds key, space, large; seed order
};

// What renders share from one bank to the next: the working memory. One per thread.
struct BankRenderer {
  std::unique_ptr<RenderScratch> scratch;
};

// Every variant of `sound` as rendered, untrimmed tails included; originals
// are computed at `original_rate`.
RenderedBank render_variants(BankRenderer& renderer, const Sound& sound, double original_rate);

// The same with each part's silent tail cut (at least one sample stays), as
// playback holds it.
RenderedBank render_bank(BankRenderer& renderer, const Sound& sound, double original_rate);

}  // namespace synth
