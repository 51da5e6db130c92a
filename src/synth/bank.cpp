/*
 * Renders a sound's presses and releases for the three key kinds, by seeded switch synthesis when
 * it has a profile and by its closed formula otherwise. render_variants gives the raw samples and
 * render_bank trims them. The caller's renderer carries the scratch memory, created at the first
 * switch and reused after that.
 */
#include "synth/bank.h"

#include <cmath>

#include "synth/originals.h"

namespace synth {

namespace {

constexpr KeyKind KINDS[] = {KeyKind::key, KeyKind::space, KeyKind::large};
constexpr Phase PHASES[] = {Phase::down, Phase::up};
// Tail samples quieter than this are not kept.
constexpr float SILENCE = 0.0001f;

}  // namespace

RenderedBank render_variants(BankRenderer& renderer, const Sound& sound, double original_rate) {
  RenderedBank bank;
  if (sound.profile) {
    if (!renderer.scratch) renderer.scratch = std::make_unique<RenderScratch>();
    bank.rate = RENDER_RATE;
    // Every switch takes seeds 1 to 10 in the same places.
    std::uint32_t seed = 1;
    // The seed runs on across phases and kinds, so another loop order would give the same variant
    // a different seed and sound.
    for (const Phase phase : PHASES)
      for (const KeyKind kind : KINDS)
        for (int i = 0; i < variant_count(phase, kind); ++i, ++seed)
          bank.parts.push_back(
              {phase, kind, seed, render_switch(*sound.profile, kind, phase, seed, *renderer.scratch)});
  } else {
    bank.rate = original_rate;
    bank.up_pitch = ORIGINAL_UP_PITCH;
    for (const Phase phase : PHASES)
      for (const KeyKind kind : KINDS)
        bank.parts.push_back({phase, kind, 0, render_original(sound.formula, kind, phase, original_rate)});
  }
  return bank;
}

RenderedBank render_bank(BankRenderer& renderer, const Sound& sound, double original_rate) {
  RenderedBank bank = render_variants(renderer, sound, original_rate);
  for (BankPart& part : bank.parts) {
    // An all-silent part keeps one sample; an empty part skips the loop and stays empty.
    std::size_t end = part.samples.size();
    while (end > 1 && std::fabs(part.samples[end - 1]) < SILENCE) --end;
    part.samples.resize(end);
  }
  return bank;
}

}  // namespace synth
