#pragma once
// Banks and engines without a device: a bank built from given variants and
// installed as the render thread installs its own.

#include <memory>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "vocabulary/result.h"
#include "vocabulary/sound_ids.h"

inline std::shared_ptr<AudioEngine> test_engine(float device_rate = 48000.0f) {
  return make_engine(make_voice_list(), device_rate);
}

// One variant of a bank: (up, kind, samples).
struct Variant {
  bool up;
  std::string kind;
  std::vector<float> samples;
};

inline SoundBank test_bank(float rate, const std::vector<Variant>& parts, double up_pitch = 1.0) {
  SoundBank bank;
  bank.rate = rate;
  bank.up_pitch = static_cast<float>(up_pitch);
  for (const auto& part : parts)
    bank.parts[part_slot(part.up, key_kind_from_name(part.kind))].push_back(
        std::make_shared<SampleBlock>(SampleBlock{part.samples}));
  return bank;
}

// Installs a bank built from the given variants for the sound named `sound`.
inline Status install(AudioEngine& engine, const std::string& sound, float rate, const std::vector<Variant>& parts,
                      double up_pitch = 1.0) {
  if (!sound_index(sound)) return Status::fail("Unknown sound.");
  install_bank(engine.banks, sound, test_bank(rate, parts, up_pitch));
  return success();
}
