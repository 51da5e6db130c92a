#include "audio/bank_table.h"

#include <algorithm>

std::optional<std::size_t> sound_index(std::string_view sound) {
  const auto found = std::find(SOUND_IDS.begin(), SOUND_IDS.end(), sound);
  if (found == SOUND_IDS.end()) return std::nullopt;
  return static_cast<std::size_t>(found - SOUND_IDS.begin());
}

bool install_bank(BankTable& table, std::string_view sound, SoundBank bank) {
  const auto index = sound_index(sound);
  if (!index) return false;
  std::shared_ptr<const SoundBank> incoming = std::make_shared<const SoundBank>(std::move(bank));
  {
    std::lock_guard lock(table.lock);
    table.banks[*index].swap(incoming);
  }
  // `incoming` now holds the replaced bank; freeing it here keeps the lock short.
  return true;
}

std::shared_ptr<const SoundBank> find_bank(const BankTable& table, std::string_view sound) {
  const auto index = sound_index(sound);
  if (!index) return nullptr;
  std::lock_guard lock(table.lock);
  return table.banks[*index];
}

std::size_t loaded_count(const BankTable& table) {
  std::lock_guard lock(table.lock);
  std::size_t count = 0;
  for (const auto& bank : table.banks) count += bank ? 1 : 0;
  return count;
}
