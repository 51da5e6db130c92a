#include "platform/wake.h"

// libstdc++ waits on a 32-bit atomic with a futex on the word itself and only
// makes the wake system call when someone is waiting.
void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  word.wait(seen, std::memory_order_acquire);
}

void wake_one(std::atomic<std::uint32_t>& word) noexcept { word.notify_one(); }
