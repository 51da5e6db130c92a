#include "platform/wake.h"

#include <windows.h>

void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  // WaitOnAddress may return without a change (documented), so check again.
  while (word.load(std::memory_order_acquire) == seen) {
    auto* address = const_cast<std::atomic<std::uint32_t>*>(&word);
    WaitOnAddress(reinterpret_cast<volatile VOID*>(address), &seen, sizeof seen, INFINITE);
  }
}

void wake_one(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressSingle(reinterpret_cast<PVOID>(&word)); }
