#pragma once
// The consumer side of the keyboard listener: one thread that takes each key
// transition from the key queue in order, drops auto-repeats and stray
// releases, names and classifies the key, applies the mute, quiet and focus rules,
// starts the native sound and then tells the page with `keystroke` what came of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "keyboard/key_codes.h"
#include "keyboard/key_queue.h"
#include "state/shared.h"
#include "vocabulary/key_message.h"

// Starts the native sound of one transition; true when a voice was started.
// `sound` is the selected sound's id; `key` tells a sound pack's keys apart.
using KeyPlayer =
    std::function<bool(std::string_view sound, KeyMessage key, KeyKind kind, bool up, double volume, bool variation)>;

// Where the dispatcher's events go: the page, in the program.
using EventSink = std::function<void(std::string_view event, const std::string& payload_json)>;

struct KeystrokeDispatcher {
  std::shared_ptr<Shared> shared;
  EventSink events;
  KeyPlayer play;  // empty without native playback
  // (scan code, extended) pairs that are down as far as the dispatcher knows,
  // as packed press words, with the time of the last transition of each. A
  // pause or a focus change does not make a held key any less held; a lost
  // release does, see HELD_KEY_SILENCE.
  std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> held;
};

// A press of a held key after this long without any event for it is a new
// press whose release never reached the hook (the secure desktop, a grab),
// not an auto-repeat: repeats come at most 1 s after the press and then at
// most every 0.5 s, on Windows and X11 alike.
inline constexpr std::chrono::milliseconds HELD_KEY_SILENCE{1500};

// A dispatcher that plays through `play_voice` on `shared->audio` when native
// playback exists, and never otherwise.
KeystrokeDispatcher make_keystroke_dispatcher(std::shared_ptr<Shared> shared, EventSink events);

// Handles one transition that arrived at `now`. Settings are read under their
// lock and released before the sound starts; the sound starts before the event
// is built. A key declined by a setting still reaches the page, as declined.
void dispatch_key(KeystrokeDispatcher& dispatcher, KeyMessage message, std::chrono::steady_clock::time_point now);
inline void dispatch_key(KeystrokeDispatcher& dispatcher, KeyMessage message) {
  dispatch_key(dispatcher, message, std::chrono::steady_clock::now());
}

// Handles one word from the key queue: a packed key message, or
// HELD_KEYS_LOST_WORD, which forgets every held key.
void dispatch_word(KeystrokeDispatcher& dispatcher, std::uint64_t word, std::chrono::steady_clock::time_point now);

// The thread body: dispatches every transition until the queue is closed and
// empty. An exception from one key (an event sink that throws, memory) costs that
// key only.
void run_keystroke_dispatcher(KeystrokeDispatcher dispatcher, KeyReceiver receiver);

// What came of a typing key the page hears about. The page lights the key
// unless a setting declined it; "No audio output" is its own to show.
enum class KeyOutcome {
  played,     // a voice started
  declined,   // sounds off, quiet, or a release with release sounds off
  no_output,  // it should have sounded, but there is no native playback or no output
};

// "played", "declined" or "no_output": the page's name for the outcome.
std::string_view key_outcome_name(KeyOutcome outcome);

// {"kind":...,"code":...,"up":...,"outcome":...}
std::string keystroke_payload(KeyKind kind, std::string_view code, bool up, KeyOutcome outcome);
