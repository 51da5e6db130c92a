#pragma once
// The OS's global keyboard hook, one implementation per OS. Each reports key
// transitions as PC scan codes with the E0 (extended) flag, the way the Windows
// low-level hook does, so one name table serves every OS.

#include <future>

// The body of the thread "keyboard-hook": names the thread, installs the hook,
// reports on `ready` (true once installed, false when it cannot be), then calls
// count_hook_event and forward_hook_key (key_sender_slot.h) for every key
// notification for the life of the process. Returns only when the hook could
// not be installed.
void run_keyboard_hook(std::promise<bool> ready);
