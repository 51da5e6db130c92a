#pragma once
// The keyboard listener: a global keyboard hook on the thread "keyboard-hook"
// that forwards every key transition, and the keystroke dispatcher thread that
// turns them into native sounds and `keystroke` events for the window "main".

#include <cstdint>
#include <memory>

#include "shared.h"

// Starts both threads, once per process. Every failure but one is recorded in
// `shared->hook_error` and start-up goes on without global key sounds; when the
// dispatcher thread cannot be created the program ends with a failure status.
void start_keyboard_listener(const std::shared_ptr<Shared>& shared, const Emitter& emitter);

// Hook notifications seen since the process started, every repeat and release included.
std::uint64_t read_hook_event_count();
