#pragma once
// The keyboard listener: a global keyboard hook on the thread "keyboard-hook"
// that forwards every key transition, and the keystroke dispatcher thread that
// turns them into native sounds and `keystroke` events for the page.

#include <memory>

#include "keyboard/keystroke_dispatcher.h"
#include "state/shared.h"
#include "vocabulary/result.h"

// Starts both threads, once per process. Every failure but one is recorded in
// `shared->hook_error` and start-up goes on without global key sounds; the one
// it answers, a dispatcher thread that could not be created, is fatal: the
// hook would be installed with nobody listening.
Status start_keyboard_listener(const std::shared_ptr<Shared>& shared, EventSink events);
