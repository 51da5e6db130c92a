#pragma once
// The banks native playback holds, rendered here from the catalogue: the
// selected sound first, the others only while the studio may play them.

#include <cstddef>
#include <functional>
#include <memory>

#include "audio/bank_table.h"
#include "synth/bank.h"
#include "vocabulary/result.h"

struct AudioEngine;

// Which banks should be held: the selected sound's always; every sound's
// while the window's page may play them.
struct RenderWish {
  std::size_t selected = 0;  // a position in SOUND_IDS
  bool all = false;
};

// A rendered bank in playback's form: one shared block per variant, samples
// within [-1, 1].
SoundBank playback_bank(const synth::RenderedBank& rendered);

// Renders the bank of `sound` and stores it in the engine's table, on the
// calling thread; originals at the output's rate (NOMINAL_OUTPUT_RATE before
// an output has opened).
void render_into(AudioEngine& engine, synth::BankRenderer& renderer, std::size_t sound);

// One pass of the render thread: renders each wished bank that is missing,
// or whose originals were made at another rate than the output's (the
// selected sound first), and lets go of the banks no longer wished for.
// Answers how many banks it rendered.
std::size_t bring_banks_to(AudioEngine& engine, synth::BankRenderer& renderer, const RenderWish& wish);

// Starts the thread "sound-render": it makes one pass at once and another
// after each ask_for_render, reading the wish each time.
Status start_sound_rendering(std::shared_ptr<AudioEngine> engine, std::function<RenderWish()> wish);

// Wakes the render thread: the wish or the output's rate has changed.
void ask_for_render(AudioEngine& engine);
