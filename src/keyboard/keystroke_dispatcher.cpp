#include "keyboard/keystroke_dispatcher.h"

#include <nlohmann/json.hpp>

#include "audio/engine.h"

namespace {

// Held keys are keyed by the press word of the pair: the up bit is always clear.
std::uint64_t held_key(KeyMessage message) { return pack_key_message({message.scan_code, message.extended, false}); }

using HeldKeys = std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point>;

// Press: a pair already held is an auto-repeat, unless the key was silent for
// longer than any repeat delay. Release: a pair not held was pressed before we
// were listening (or its release came twice). True when the transition goes on.
bool passes_repeat_filter(HeldKeys& held, KeyMessage message, std::chrono::steady_clock::time_point now) {
  if (message.up) return held.erase(held_key(message)) == 1;
  const auto [entry, fresh] = held.try_emplace(held_key(message), now);
  if (fresh) return true;
  const bool lost_release = now - entry->second > HELD_KEY_SILENCE;
  entry->second = now;
  return lost_release;
}

}  // namespace

KeystrokeDispatcher make_keystroke_dispatcher(std::shared_ptr<Shared> shared, EventSink events) {
  KeystrokeDispatcher dispatcher;
  if (std::shared_ptr<AudioEngine> engine = shared->audio) {
    dispatcher.play = [engine](std::string_view sound, KeyMessage key, KeyKind kind, bool up, double volume,
                               bool variation) {
      // While the designer tries a sound, every key plays that one.
      const bool drafting = find_bank(engine->banks, DRAFT_SOUND) != nullptr;
      return play_key_voice(*engine, drafting ? DRAFT_SOUND : sound, key, kind, up, volume, variation);
    };
  }
  dispatcher.shared = std::move(shared);
  dispatcher.events = std::move(events);
  dispatcher.held.reserve(64);
  return dispatcher;
}

std::string_view key_outcome_name(KeyOutcome outcome) {
  switch (outcome) {
    case KeyOutcome::played: return "played";
    case KeyOutcome::declined: return "declined";
    case KeyOutcome::no_output: return "no_output";
  }
  return "no_output";
}

std::string keystroke_payload(KeyKind kind, std::string_view code, bool up, KeyOutcome outcome) {
  nlohmann::ordered_json payload;
  payload["kind"] = key_kind_name(kind);
  payload["code"] = code;
  payload["up"] = up;
  payload["outcome"] = key_outcome_name(outcome);
  return payload.dump();
}

void dispatch_key(KeystrokeDispatcher& dispatcher, KeyMessage message, std::chrono::steady_clock::time_point now) {
  if (!passes_repeat_filter(dispatcher.held, message, now)) return;
  const auto code = code_name(message.scan_code, message.extended);
  if (!code || !is_typing_key(*code)) return;

  // A poisoned lock skips this key only; the next one tries again.
  const auto settings = snapshot_settings(dispatcher.shared->settings);
  if (!settings) return;
  // While the main window has the focus the page hears and plays the keys itself.
  if (dispatcher.shared->window_focused.load(std::memory_order_relaxed)) return;

  const KeyKind kind = key_kind(*code);
  // A full-screen app in front silences keys as sounds off does, setting untouched.
  const bool declined = !settings->enabled || dispatcher.shared->quiet.load(std::memory_order_relaxed) ||
                        (message.up && !settings->release);
  KeyOutcome outcome = KeyOutcome::declined;
  if (!declined) {
    const bool started = dispatcher.play && dispatcher.play(settings->sound, message, kind, message.up,
                                                            settings->volume, settings->variation);
    outcome = started ? KeyOutcome::played : KeyOutcome::no_output;
  }

  try {
    dispatcher.events("keystroke", keystroke_payload(kind, *code, message.up, outcome));
  } catch (...) {
    // Emission never reports failure; the sound, if played, has already started.
  }
}

void dispatch_word(KeystrokeDispatcher& dispatcher, std::uint64_t word, std::chrono::steady_clock::time_point now) {
  if (word == HELD_KEYS_LOST_WORD)
    dispatcher.held.clear();
  else
    dispatch_key(dispatcher, unpack_key_message(word), now);
}

void run_keystroke_dispatcher(KeystrokeDispatcher dispatcher, KeyReceiver receiver) {
  while (const auto word = receive_key(receiver)) {
    try {
      dispatch_word(dispatcher, *word, std::chrono::steady_clock::now());
    } catch (...) {
      // Only this key is lost; the thread must outlive any one bad key.
    }
  }
}
