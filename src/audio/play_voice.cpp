#include <algorithm>
#include <cmath>

#include "audio/engine.h"
#include "packs/pack.h"

namespace {

// The slice a sound pack plays for the transition: the key's own, else the
// fallback's.
const BlockSlice* key_slice(const SoundBank& bank, std::optional<KeyMessage> key, bool up) {
  if (key) {
    const auto found = bank.keys.find(pack_key_word(*key));
    if (found != bank.keys.end()) {
      const std::optional<BlockSlice>& own = up ? found->second.release : found->second.press;
      if (own) return &*own;
    }
  }
  const std::optional<BlockSlice>& fallback = up ? bank.fallback.release : bank.fallback.press;
  return fallback ? &*fallback : nullptr;
}

}  // namespace

bool play_key_voice(AudioEngine& engine, std::string_view sound, std::optional<KeyMessage> key, KeyKind kind, bool up,
                    double volume, bool variation) {
  // Nothing would mix it: the caller's fallback plays the key instead.
  if (!engine.live.load(std::memory_order_relaxed)) return false;
  // A NaN volume counts as 0 like any other value below the scale.
  const double level = volume > 0.0 ? std::min(volume, 100.0) : 0.0;
  const float gain = static_cast<float>(std::pow(level / 100.0, 1.5));
  if (gain == 0.0f) return false;

  SampleBlockRef block;
  std::uint32_t begin = 0;
  std::uint32_t frames = Voice{}.frames;
  double pitch = 1.0;
  float bank_rate = 0.0f;
  // The bank lock lasts as long as the copy it guards.
  {
    std::lock_guard lock(engine.banks.lock);
    const auto found = engine.banks.banks.find(sound);
    if (found == engine.banks.banks.end()) return false;
    const SoundBank* bank = found->second.get();
    const double base = up ? static_cast<double>(bank->up_pitch) : 1.0;
    pitch = base;
    std::size_t choice = 0;
    std::size_t count = 1;
    const std::vector<SampleBlockRef>* list = nullptr;
    const BlockSlice* slice = nullptr;
    if (bank->keyed) {
      slice = key_slice(*bank, key, up);
      if (slice == nullptr) return false;
    } else {
      list = &variants(*bank, up, kind);
      if (list->empty()) return false;
      count = list->size();
    }
    if (variation) {
      // Variant first, then pitch; both draws happen even for a single variant.
      const double u1 = next_variation(engine.variation_state);
      choice = static_cast<std::size_t>(std::floor(static_cast<double>(count) * u1)) % count;
      const double u2 = next_variation(engine.variation_state);
      pitch = (u2 * 0.08 + 0.96) * base;
    }
    if (slice != nullptr) {
      block = slice->block;
      begin = slice->begin;
      frames = slice->frames;
    } else {
      block = (*list)[choice];
    }
    bank_rate = bank->rate;
  }

  const double step = pitch * (static_cast<double>(bank_rate) / static_cast<double>(engine.rate));
  add_voice(*engine.voices, Voice{std::move(block), 0.0, step, gain, begin, frames});
  note_voice_started(engine);
  engine.played.fetch_add(1);
  return true;
}

bool play_voice(AudioEngine& engine, std::string_view sound, KeyKind kind, bool up, double volume, bool variation) {
  return play_key_voice(engine, sound, std::nullopt, kind, up, volume, variation);
}
