#pragma once
// The twenty-four sounds by identifier, in the page's catalogue order. Settings
// and banks refer to a sound by its position here, checked once where the
// name comes in.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

inline constexpr std::array<std::string_view, 24> SOUND_IDS = {
    "cream", "crisp",  "typewriter", "bubble", "mx-red", "mx-brown", "mx-blue", "creamy",
    "thock", "marble", "rain",       "pop",    "bamboo", "soft",     "clicky",  "glass",
    "ivory", "bronze", "ink",        "mist",   "sage",   "slate",    "wood",    "spring"};

// Position of `name` in SOUND_IDS; empty for any other text (case matters).
constexpr std::optional<std::size_t> sound_index(std::string_view name) {
  for (std::size_t i = 0; i < SOUND_IDS.size(); ++i)
    if (SOUND_IDS[i] == name) return i;
  return std::nullopt;
}
