#pragma once
// A sound pack as Plinkmoor keeps it once imported: its audio decoded once,
// converted to one rate and one channel count, 16-bit, and each key's press
// and release as a slice of that audio.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vocabulary/key_message.h"

// Frames [begin, begin + frames) of clip `clip`.
struct PackSlice {
  std::uint32_t clip = 0;
  std::uint32_t begin = 0;
  std::uint32_t frames = 0;

  bool operator==(const PackSlice&) const = default;
};

struct PackKey {
  std::optional<PackSlice> press;
  std::optional<PackSlice> release;

  bool operator==(const PackKey&) const = default;
};

struct Pack {
  std::string id;                                // "pack-" and a slug of the name, given when it is stored
  std::string name;                              // cleaned, at most 60 characters
  std::uint32_t channels = 1;                    // 1 or 2, the same for every clip
  std::uint32_t rate = 48000;                    // Hz, the same for every clip
  std::vector<std::vector<std::int16_t>> clips;  // interleaved frames
  std::map<std::uint64_t, PackKey> keys;         // by pack_key_word
  PackKey fallback;                              // for keys the pack does not name
  std::vector<std::string> notes;                // keys left out at import, each named
};

// The word a key is filed under: its press, whatever the transition.
constexpr std::uint64_t pack_key_word(KeyMessage message) {
  return pack_key_message(KeyMessage{message.scan_code, message.extended, false});
}
