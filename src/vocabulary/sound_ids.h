#pragma once
// The sounds by identifier, in catalogue order. Settings and banks refer to a
// sound by its position here, checked once where the name comes in.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "synth/catalogue_data.h"

inline constexpr auto SOUND_IDS = [] {
  std::array<std::string_view, std::size(synth::catalogue_data::SOUNDS)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = synth::catalogue_data::SOUNDS[i].id;
  return ids;
}();

// Position of `name` in SOUND_IDS; empty for any other text (case matters).
constexpr std::optional<std::size_t> sound_index(std::string_view name) {
  for (std::size_t i = 0; i < SOUND_IDS.size(); ++i)
    if (SOUND_IDS[i] == name) return i;
  return std::nullopt;
}
