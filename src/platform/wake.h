#pragma once
// Sleeping on a word until it changes, and waking its sleeper, with the OS's
// own address wait (futex on Linux, WaitOnAddress on Windows). The waker takes
// no lock, which std::atomic::wait does not promise everywhere: the mingw-w64
// libstdc++ notifies through a mutex it shares with the sleeper.

#include <atomic>
#include <cstdint>

// Returns once `word` no longer holds `seen`; spurious OS wake-ups are absorbed.
void wait_for_change(const std::atomic<std::uint32_t>& word, std::uint32_t seen);

// Wakes one thread waiting on `word`, if any. Safe in a hook callback.
void wake_one(std::atomic<std::uint32_t>& word) noexcept;
