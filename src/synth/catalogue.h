#pragma once
// The sound catalogue: every sound by id in catalogue order, the key kinds'
// factors and the number of variants rendered per phase and kind.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "synth/catalogue_data.h"
#include "synth/catalogue_types.h"
#include "vocabulary/key_kind.h"

namespace synth {

enum class Phase : unsigned char { down, up };

// Switch variants render at this rate whatever the output uses.
inline constexpr double RENDER_RATE = catalogue_data::RENDER_RATE;

inline constexpr std::span<const Sound> catalogue() { return catalogue_data::SOUNDS; }

inline constexpr std::optional<std::size_t> sound_position(std::string_view id) {
  for (std::size_t i = 0; i < std::size(catalogue_data::SOUNDS); ++i)
    if (catalogue_data::SOUNDS[i].id == id) return i;
  return std::nullopt;
}

inline constexpr const KindFactors& kind_factors(KeyKind kind) {
  return catalogue_data::KINDS[static_cast<std::size_t>(kind)];
}

inline constexpr int variant_count(Phase phase, KeyKind kind) {
  return catalogue_data::VARIANTS[static_cast<std::size_t>(phase)][static_cast<std::size_t>(kind)];
}

}  // namespace synth
