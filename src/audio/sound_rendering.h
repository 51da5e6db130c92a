#pragma once
// The banks native playback holds, rendered here from the catalogue: the
// selected sound first, the others only while the studio may play them.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/bank_table.h"
#include "packs/pack.h"
#include "synth/bank.h"
#include "synth/recipe.h"
#include "vocabulary/result.h"

struct AudioEngine;

// A sound the catalogue does not hold: one of the user's.
struct WishedSound {
  std::string id;
  synth::Recipe recipe;
};

// Which banks should be held: the selected sound's always; every sound's
// while the window's page may play them. Banks of sounds in neither the
// catalogue nor `user_sounds` are let go.
// A selected sound pack is loaded from `packs_folder`; the other packs' banks
// are let go, page or not: each is megabytes of recordings.
struct RenderWish {
  std::string selected;
  bool all = false;
  std::vector<WishedSound> user_sounds;
  std::vector<std::string> packs;  // the ids of the packs stored
  std::filesystem::path packs_folder;
};

// The rate originals are made at now: the output's, or NOMINAL_OUTPUT_RATE
// before an output has opened.
float output_rate(const AudioEngine& engine);

// A rendered bank in playback's form: one shared block per variant, samples
// within [-1, 1].
SoundBank playback_bank(const synth::RenderedBank& rendered);

// A pack's clips as blocks (moved, not copied) and its keys as slices of them.
SoundBank pack_bank(Pack pack);

// Renders the bank of `recipe` and stores it in the engine's table as `id`,
// on the calling thread; originals at the output's rate (NOMINAL_OUTPUT_RATE
// before an output has opened).
void render_into(AudioEngine& engine, synth::BankRenderer& renderer, std::string_view id, const synth::Recipe& recipe);

// One pass of the render thread: renders each wished bank that is missing,
// made from another recipe, or whose original was made at another rate than
// the output's (the selected sound first), and lets go of the banks no longer
// wished for (the designer's draft excepted).
// Answers how many banks it rendered.
std::size_t bring_banks_to(AudioEngine& engine, synth::BankRenderer& renderer, const RenderWish& wish);

// Starts the thread "sound-render": it makes one pass at once and another
// after each ask_for_render, reading the wish each time.
Status start_sound_rendering(std::shared_ptr<AudioEngine> engine, std::function<RenderWish()> wish);

// Wakes the render thread: the wish or the output's rate has changed.
void ask_for_render(AudioEngine& engine);
