#pragma once
// Stored sound banks: one per sound identifier, replaced whole by each upload.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sample_block.h"
#include "vocabulary/key_kind.h"
#include "vocabulary/sound_ids.h"

inline constexpr std::size_t PART_PAIRS = 6;  // (up, kind) for two phases and three kinds

// Slot of the (up, kind) pair in SoundBank::parts.
constexpr std::size_t part_slot(bool up, KeyKind kind) { return (up ? 3 : 0) + static_cast<std::size_t>(kind); }

struct SoundBank {
  // The variants of each (up, kind) pair in layout order, at part_slot(up, kind).
  // An empty list means the layout did not name the pair.
  std::array<std::vector<SampleBlockRef>, PART_PAIRS> parts;
  float rate = 0;      // Hz
  float up_pitch = 1;  // playback-rate factor for release variants
};

inline const std::vector<SampleBlockRef>& variants(const SoundBank& bank, bool up, KeyKind kind) {
  return bank.parts[part_slot(up, kind)];
}

struct BankTable {
  // Held only to swap a finished bank in or to read one; never together with
  // the voice list's lock.
  mutable std::mutex lock;
  // One slot per entry of SOUND_IDS; empty until that sound's first upload.
  std::array<std::shared_ptr<const SoundBank>, SOUND_IDS.size()> banks;
};

// Inserts the bank at `sound` (a position in SOUND_IDS) or replaces the one
// there, in one step under the lock. The replaced bank is released after the
// lock: its blocks live on in any voice still playing them.
void install_bank(BankTable& table, std::size_t sound, SoundBank bank);

// Empties the slot at `sound` under the lock; voices still playing the
// bank's blocks keep them until they end.
void drop_bank(BankTable& table, std::size_t sound);

// The bank stored at `sound`, or null. Takes the lock.
std::shared_ptr<const SoundBank> find_bank(const BankTable& table, std::size_t sound);

// How many sound identifiers have a bank; each looked up under the lock.
std::size_t loaded_count(const BankTable& table);

// The positions in SOUND_IDS that have a bank, in order; under the lock.
std::vector<std::size_t> loaded_sounds(const BankTable& table);
