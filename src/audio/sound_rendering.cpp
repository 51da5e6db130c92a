/*
 * Brings the bank table in line with a wish: sounds are rendered and the selected pack is loaded,
 * each becomes a bank of shared sample blocks under its id, and banks the wish no longer covers
 * are dropped. One detached thread runs these passes with its own renderer and sleeps between them
 * until ask_for_render raises a flag. Dropping or replacing a bank does not cut off a ringing
 * voice, since the voice holds its own reference to the block.
 */
#include "audio/sound_rendering.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "audio/engine.h"
#include "packs/pack_store.h"
#include "platform/memory.h"
#include "platform/thread_name.h"
#include "synth/catalogue.h"

namespace {

float clamp_sample(float value) {
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  return value;
}

// Whether the bank held is as `recipe` would render now.
bool is_current(const std::shared_ptr<const SoundBank>& bank, const synth::Recipe& recipe, float rate) {
  if (!bank || bank->recipe != recipe.numbers) return false;
  // An original rendered at 48000 before the output opened is made again once the output runs at
  // 44100; a switch profile's bank stays, as play_key_voice scales its step by the bank's own
  // rate.
  return recipe.kind == synth::RecipeKind::switch_profile || bank->rate == rate;
}

}  // namespace

float output_rate(const AudioEngine& engine) {
  // Read once, so the value tested is the value returned even if the output opens in between.
  const float rate = engine.rate.load();
  return rate > 0 ? rate : NOMINAL_OUTPUT_RATE;
}

SoundBank playback_bank(const synth::RenderedBank& rendered) {
  SoundBank bank;
  bank.rate = static_cast<float>(rendered.rate);
  bank.up_pitch = static_cast<float>(rendered.up_pitch);
  for (const synth::BankPart& part : rendered.parts) {
    auto block = std::make_shared<SampleBlock>();
    block->samples.reserve(part.samples.size());
    for (const float sample : part.samples) block->samples.push_back(clamp_sample(sample));
    // Parts sharing a phase and key kind gather in one slot as its variants, from which
    // play_key_voice draws.
    bank.parts[part_slot(part.phase == synth::Phase::up, part.kind)].push_back(std::move(block));
  }
  return bank;
}

SoundBank pack_bank(Pack pack) {
  SoundBank bank;
  bank.keyed = true;
  bank.rate = static_cast<float>(pack.rate);
  // One block per clip, in clip order, because slices name their clip by index.
  std::vector<SampleBlockRef> blocks;
  for (auto& clip : pack.clips) {
    auto block = std::make_shared<SampleBlock>();
    block->pcm = std::move(clip);
    block->channels = pack.channels;
    blocks.push_back(std::move(block));
  }
  const auto slice_of = [&](const std::optional<PackSlice>& slice) -> std::optional<BlockSlice> {
    // With 3 clips, a key's slice naming clip 3 is dropped, and key_slice turns to the pack's
    // fallback. The begin and frames values pass unchanged: slice_frames in the mixer cuts them to
    // the block.
    if (!slice || slice->clip >= blocks.size()) return std::nullopt;
    return BlockSlice{blocks[slice->clip], slice->begin, slice->frames};
  };
  const auto sounds_of = [&](const PackKey& key) { return KeySounds{slice_of(key.press), slice_of(key.release)}; };
  for (const auto& [word, key] : pack.keys) bank.keys.emplace(word, sounds_of(key));
  bank.fallback = sounds_of(pack.fallback);
  return bank;
}

void render_into(AudioEngine& engine, synth::BankRenderer& renderer, std::string_view id, const synth::Recipe& recipe) {
  const synth::OwnedSound owned = synth::owned_sound(std::string(id), recipe);
  SoundBank bank = playback_bank(synth::render_bank(renderer, synth::sound_view(owned), output_rate(engine)));
  // Set before the bank is installed, because is_current compares these numbers to decide whether
  // a later pass renders it again.
  bank.recipe = recipe.numbers;
  install_bank(engine.banks, id, std::move(bank));
  engine.rendered.fetch_add(1);
}

std::size_t bring_banks_to(AudioEngine& engine, synth::BankRenderer& renderer, const RenderWish& wish) {
  std::vector<WishedSound> known;
  for (const synth::Sound& sound : synth::catalogue())
    known.push_back({std::string(sound.id), synth::recipe_of(sound)});
  known.insert(known.end(), wish.user_sounds.begin(), wish.user_sounds.end());
  // The selected sound first: it is the one keys play.
  std::stable_partition(known.begin(), known.end(), [&](const WishedSound& s) { return s.id == wish.selected; });

  std::size_t rendered = 0;
  bool dropped = false;
  const float rate = output_rate(engine);
  // A selected pack already held matches neither branch and stays as loaded.
  for (const std::string& id : wish.packs) {
    const bool held = find_bank(engine.banks, id) != nullptr;
    if (id == wish.selected && !held) {
      Result<Pack> pack = load_pack(wish.packs_folder, id);
      if (!pack) {
        std::fprintf(stderr, "plinkmoor: %s\n", pack.error.c_str());
        // The pack is still missing from the table, so the next pass tries it again.
        continue;
      }
      install_bank(engine.banks, id, pack_bank(std::move(*pack)));
      ++rendered;
    } else if (id != wish.selected && held) {
      drop_bank(engine.banks, id);
      dropped = true;
    }
  }
  for (const WishedSound& sound : known) {
    if (sound.id == wish.selected || wish.all) {
      if (is_current(find_bank(engine.banks, sound.id), sound.recipe, rate)) continue;
      render_into(engine, renderer, sound.id, sound.recipe);
      ++rendered;
    } else if (find_bank(engine.banks, sound.id)) {
      drop_bank(engine.banks, sound.id);
      dropped = true;
    }
  }
  // A sound deleted meanwhile.
  for (const std::string& id : loaded_sounds(engine.banks)) {
    if (id == DRAFT_SOUND) continue;
    const bool a_pack = std::find(wish.packs.begin(), wish.packs.end(), id) != wish.packs.end();
    if (!a_pack && std::none_of(known.begin(), known.end(), [&](const WishedSound& s) { return s.id == id; })) {
      drop_bank(engine.banks, id);
      dropped = true;
    }
  }
  // The banks a page held are megabytes the tray would otherwise keep.
  if (dropped) return_free_memory();
  return rendered;
}

Status start_sound_rendering(std::shared_ptr<AudioEngine> engine, std::function<RenderWish()> wish) {
  try {
    std::thread([engine = std::move(engine), wish = std::move(wish)] {
      name_this_thread("sound-render");
      synth::BankRenderer renderer;
      for (;;) {
        bring_banks_to(*engine, renderer, wish());
        // The working memory (about 370 KB) is made again in a moment; the
        // tray need not hold it between passes.
        renderer = synth::BankRenderer{};
        std::unique_lock lock(engine->render_lock);
        // An ask made during a pass leaves the flag set, so this wait returns at once; three such
        // asks make one further pass.
        engine->render_wake.wait(lock, [&] { return engine->render_asked; });
        engine->render_asked = false;
      }
    }).detach();
  } catch (const std::system_error& error) {
    return Status::fail(std::string("the render thread could not start: ") + error.what());
  }
  return success();
}

void ask_for_render(AudioEngine& engine) {
  {
    // Without the lock, the flag and the wake-up could both fall between the waiter's test and its
    // sleep, and the ask would go unnoticed.
    std::lock_guard lock(engine.render_lock);
    engine.render_asked = true;
  }
  engine.render_wake.notify_one();
}
