#pragma once
// The consumer side of the keyboard listener: one thread that takes each key
// transition from the key queue in order, drops auto-repeats and stray
// releases, names and classifies the key, applies the mute and focus rules,
// starts the native sound and then tells the window "main" with `keystroke`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "key_codes.h"
#include "key_message.h"
#include "key_queue.h"
#include "shared.h"

// Starts the native sound of one transition; true when a voice was started.
using KeyPlayer =
    std::function<bool(std::string_view sound, std::string_view kind, bool up, double volume, bool variation)>;

struct KeystrokeDispatcher {
  std::shared_ptr<Shared> shared;
  Emitter emitter;
  KeyPlayer play;  // empty without native playback
  // (scan code, extended) pairs that are down as far as the dispatcher knows,
  // as packed press words. Never cleared: a pause or a focus change does not
  // make a held key any less held.
  std::unordered_set<std::uint64_t> held;
};

// A dispatcher that plays through `play_voice` on `shared->audio` when native
// playback exists, and never otherwise.
KeystrokeDispatcher make_keystroke_dispatcher(std::shared_ptr<Shared> shared, Emitter emitter);

// Handles one transition. Settings are read under their lock and released
// before the sound starts; the sound starts before the event is built.
void dispatch_key(KeystrokeDispatcher& dispatcher, KeyMessage message);

// The thread body: dispatches every transition until the queue is closed and
// empty. An exception from one key (an emitter that throws, memory) costs that
// key only.
void run_keystroke_dispatcher(KeystrokeDispatcher dispatcher, KeyReceiver receiver);

// {"kind":...,"code":...,"up":...,"native":...}
std::string keystroke_payload(KeyKind kind, std::string_view code, bool up, bool native);
