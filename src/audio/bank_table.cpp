#include "audio/bank_table.h"

void install_bank(BankTable& table, std::size_t sound, SoundBank bank) {
  std::shared_ptr<const SoundBank> incoming = std::make_shared<const SoundBank>(std::move(bank));
  {
    std::lock_guard lock(table.lock);
    table.banks.at(sound).swap(incoming);
  }
  // `incoming` now holds the replaced bank; freeing it here keeps the lock short.
}

void drop_bank(BankTable& table, std::size_t sound) {
  std::shared_ptr<const SoundBank> dropped;
  {
    std::lock_guard lock(table.lock);
    table.banks.at(sound).swap(dropped);
  }
  // `dropped` is freed here, after the lock, like a replaced bank.
}

std::shared_ptr<const SoundBank> find_bank(const BankTable& table, std::size_t sound) {
  std::lock_guard lock(table.lock);
  return table.banks.at(sound);
}

std::vector<std::size_t> loaded_sounds(const BankTable& table) {
  std::lock_guard lock(table.lock);
  std::vector<std::size_t> sounds;
  for (std::size_t i = 0; i < table.banks.size(); ++i)
    if (table.banks[i]) sounds.push_back(i);
  return sounds;
}

std::size_t loaded_count(const BankTable& table) {
  std::lock_guard lock(table.lock);
  std::size_t count = 0;
  for (const auto& bank : table.banks) count += bank ? 1 : 0;
  return count;
}
