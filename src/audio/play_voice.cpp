#include <algorithm>
#include <cmath>

#include "audio/engine.h"

bool play_voice(AudioEngine& engine, std::string_view sound, KeyKind kind, bool up, double volume, bool variation) {
  // Nothing would mix it: the caller's fallback plays the key instead.
  if (!engine.live.load(std::memory_order_relaxed)) return false;
  // A NaN volume counts as 0 like any other value below the scale.
  const double level = volume > 0.0 ? std::min(volume, 100.0) : 0.0;
  const float gain = static_cast<float>(std::pow(level / 100.0, 1.5));
  if (gain == 0.0f) return false;

  SampleBlockRef block;
  double pitch = 1.0;
  float bank_rate = 0.0f;
  // The bank lock lasts as long as the copy it guards.
  {
    std::lock_guard lock(engine.banks.lock);
    const auto found = engine.banks.banks.find(sound);
    if (found == engine.banks.banks.end()) return false;
    const SoundBank* bank = found->second.get();
    const auto& list = variants(*bank, up, kind);
    if (list.empty()) return false;

    const double base = up ? static_cast<double>(bank->up_pitch) : 1.0;
    std::size_t choice = 0;
    pitch = base;
    if (variation) {
      // Variant first, then pitch; both draws happen even for a single variant.
      const double u1 = next_variation(engine.variation_state);
      choice = static_cast<std::size_t>(std::floor(static_cast<double>(list.size()) * u1)) % list.size();
      const double u2 = next_variation(engine.variation_state);
      pitch = (u2 * 0.08 + 0.96) * base;
    }
    block = list[choice];
    bank_rate = bank->rate;
  }

  const double step = pitch * (static_cast<double>(bank_rate) / static_cast<double>(engine.rate));
  add_voice(*engine.voices, Voice{std::move(block), 0.0, step, gain});
  note_voice_started(engine);
  engine.played.fetch_add(1);
  return true;
}
