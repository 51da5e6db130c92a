#pragma once
// Stored sound banks: one per sound id, replaced whole by each render.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sample_block.h"
#include "vocabulary/key_kind.h"

inline constexpr std::size_t PART_PAIRS = 6;  // (up, kind) for two phases and three kinds

// Slot of the (up, kind) pair in SoundBank::parts.
constexpr std::size_t part_slot(bool up, KeyKind kind) { return (up ? 3 : 0) + static_cast<std::size_t>(kind); }

// Frames [begin, begin + frames) of a block: one key's press or release in a
// sound pack, whose keys share one long recording.
struct BlockSlice {
  SampleBlockRef block;
  std::uint32_t begin = 0;
  std::uint32_t frames = 0;
};

struct KeySounds {
  std::optional<BlockSlice> press;
  std::optional<BlockSlice> release;
};

struct SoundBank {
  // The variants of each (up, kind) pair in layout order, at part_slot(up, kind).
  // An empty list means the layout did not name the pair.
  std::array<std::vector<SampleBlockRef>, PART_PAIRS> parts;
  float rate = 0;      // Hz
  float up_pitch = 1;  // playback-rate factor for release variants
  // The recipe it was rendered from (the designer's numbers), so that a
  // sound whose recipe changed is rendered again.
  std::vector<double> recipe;
  // A sound pack's instead of `parts`: each key's own sounds by pack_key_word,
  // and what the keys it does not name play.
  bool keyed = false;
  std::map<std::uint64_t, KeySounds> keys;
  KeySounds fallback;
};

// The bank of the designer's sound being tried: while it is held, every key plays it.
inline constexpr std::string_view DRAFT_SOUND = "draft";

inline const std::vector<SampleBlockRef>& variants(const SoundBank& bank, bool up, KeyKind kind) {
  return bank.parts[part_slot(up, kind)];
}

struct BankTable {
  // Held only to swap a finished bank in or to read one; never together with
  // the voice list's lock.
  mutable std::mutex lock;
  // By sound id; a sound has none until its first render.
  std::map<std::string, std::shared_ptr<const SoundBank>, std::less<>> banks;
};

// Inserts the bank of `sound` or replaces the one there, in one step under
// the lock. The replaced bank is released after the lock: its blocks live on
// in any voice still playing them.
void install_bank(BankTable& table, std::string_view sound, SoundBank bank);

// Removes the bank of `sound` under the lock; voices still playing its
// blocks keep them until they end.
void drop_bank(BankTable& table, std::string_view sound);

// The bank stored for `sound`, or null. Takes the lock.
std::shared_ptr<const SoundBank> find_bank(const BankTable& table, std::string_view sound);

// How many sounds have a bank; under the lock.
std::size_t loaded_count(const BankTable& table);

// The ids that have a bank, in order; under the lock.
std::vector<std::string> loaded_sounds(const BankTable& table);
