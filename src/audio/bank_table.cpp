/*
 * Keeps the current bank of each sound behind one mutex. Under the lock only the map is read or
 * changed, while building a bank happens before it and freeing one after it. Readers leave with a
 * shared pointer or copied ids, so a bank they hold stays valid after it is replaced or dropped.
 */
#include "audio/bank_table.h"

#include <utility>

void install_bank(BankTable& table, std::string_view sound, SoundBank bank) {
  std::shared_ptr<const SoundBank> incoming = std::make_shared<const SoundBank>(std::move(bank));
  {
    std::lock_guard lock(table.lock);
    const auto it = table.banks.find(sound);
    if (it == table.banks.end())
      table.banks.emplace(std::string(sound), std::exchange(incoming, nullptr));
    else
      it->second.swap(incoming);
  }
  // `incoming` now holds the replaced bank; freeing it here keeps the lock short.
}

void drop_bank(BankTable& table, std::string_view sound) {
  std::shared_ptr<const SoundBank> dropped;
  {
    std::lock_guard lock(table.lock);
    const auto it = table.banks.find(sound);
    if (it == table.banks.end()) return;
    // Moved out before the erase, which would otherwise free the samples while the lock is held.
    dropped = std::move(it->second);
    table.banks.erase(it);
  }
  // `dropped` is freed here, after the lock, like a replaced bank.
}

std::shared_ptr<const SoundBank> find_bank(const BankTable& table, std::string_view sound) {
  std::lock_guard lock(table.lock);
  const auto it = table.banks.find(sound);
  return it == table.banks.end() ? nullptr : it->second;
}

std::vector<std::string> loaded_sounds(const BankTable& table) {
  std::lock_guard lock(table.lock);
  std::vector<std::string> sounds;
  // Ids are copied because a view into a key would dangle once another thread drops that sound.
  for (const auto& [id, bank] : table.banks) sounds.push_back(id);
  return sounds;
}

std::size_t loaded_count(const BankTable& table) {
  std::lock_guard lock(table.lock);
  return table.banks.size();
}
