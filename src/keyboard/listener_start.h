#pragma once
// The steps of starting the keyboard listener, with the threads and the slot
// passed in so that each failure can be produced on purpose.

#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include "keyboard/key_sender_slot.h"
#include "keyboard/keystroke_dispatcher.h"
#include "platform/keyboard_hook.h"
#include "state/shared.h"
#include "vocabulary/result.h"

inline constexpr std::string_view LISTENER_ALREADY_RUNNING_TEXT = "The keyboard listener is already running.";
inline constexpr std::string_view HOOK_NOT_STARTED_TEXT =
    "Global keyboard listener could not start. Restart Plinkmoor to try again.";

struct ListenerThreads {
  // Creates and detaches the "keyboard-hook" thread, which reports on `ready`
  // whether its hook is installed. Fails with the OS's text for the failure.
  std::function<Status(std::promise<HookReport> ready)> start_hook;
  // Creates and detaches the dispatcher thread. Fails with the OS's text.
  std::function<Status(KeystrokeDispatcher dispatcher, KeyReceiver receiver)> start_dispatcher;
};

// The real threads: the platform hook and `run_keystroke_dispatcher`.
ListenerThreads os_listener_threads();

// Queue, slot, hook thread and its report, dispatcher thread. Writes
// `hook_error` for every failure up to the dispatcher (the hook's own notice
// when it gives one), and then succeeds; a hook installed with a notice
// leaves it in `hook_notice`. Fails only when the dispatcher thread could not
// be created.
Status start_keyboard_listener_with(const std::shared_ptr<Shared>& shared, EventSink events, KeySenderSlot& slot,
                                    const ListenerThreads& threads);
