#include "shell/commands.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "audio/stats.h"
#include "keyboard/key_codes.h"
#include "keyboard/key_sender_slot.h"
#include "shell/links.h"
#include "shell/pack_commands.h"
#include "shell/settings_change.h"
#include "shell/sound_commands.h"
#include "shell/window.h"
#include "vocabulary/json_text.h"

using nlohmann::json;

namespace {

const std::string NOTHING = "null";

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

template <typename T>
struct Decoded {
  std::optional<T> value;
  std::string error;
};

// One named argument of the expected JSON type.
template <typename T>
Decoded<T> argument(const CommandCall& call, const char* name, const char* type_name,
                    bool (json::*is_type)() const noexcept) {
  const auto it = call.args.find(name);
  if (it == call.args.end())
    return {std::nullopt, "Command " + in_quotes(call.name) + " is missing its argument " + in_quotes(name) + "."};
  if (!((*it).*is_type)())
    return {std::nullopt,
            "Command " + in_quotes(call.name) + " needs its argument " + in_quotes(name) + " to be " + type_name + "."};
  return {it->template get<T>(), {}};
}

Decoded<std::string> string_argument(const CommandCall& call, const char* name) {
  return argument<std::string>(call, name, "a string", &json::is_string);
}

Decoded<bool> boolean_argument(const CommandCall& call, const char* name) {
  return argument<bool>(call, name, "a boolean", &json::is_boolean);
}

// The settings as the page sees them. A poisoned lock still answers the last
// complete record: updates replace the record only after everything else
// succeeded.
Settings read_settings(Shared& shared) { return read_current(shared.settings); }

CommandAnswer set_settings(Shell& shell, Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("patch");
  if (it == call.args.end())
    return CommandAnswer::fail("Command " + in_quotes(call.name) + " is missing its argument \"patch\".");
  const auto updated = change_settings(shell, shared, *it);
  if (!updated) return CommandAnswer::fail(updated.error);
  return CommandAnswer::ok(serialize_settings(*updated));
}

CommandAnswer play_sound(Shared& shared, const CommandCall& call) {
  const auto sound = string_argument(call, "sound");
  if (!sound.value) return CommandAnswer::fail(sound.error);
  const auto kind = string_argument(call, "kind");
  if (!kind.value) return CommandAnswer::fail(kind.error);
  const auto up = boolean_argument(call, "up");
  if (!up.value) return CommandAnswer::fail(up.error);
  // A name with no bank plays nothing.
  if (!shared.audio) return CommandAnswer::ok("false");
  // Like a key on the dispatcher thread, a poisoned settings lock skips the sound.
  const auto settings = snapshot_settings(shared.settings);
  if (!settings) return CommandAnswer::ok("false");
  // The page's own keys name themselves, so that a sound pack plays each its own.
  std::optional<KeyMessage> key;
  if (const auto code = call.args.find("code"); code != call.args.end() && code->is_string())
    key = key_of_code(code->get<std::string>());
  const bool started = play_key_voice(*shared.audio, *sound.value, key, key_kind_from_name(*kind.value), *up.value,
                                      settings->volume, settings->variation);
  return CommandAnswer::ok(started ? "true" : "false");
}

// The commands that need the program's shared state, which exists once
// start-up has reached the window.
struct SharedCommand {
  std::string_view name;
  CommandAnswer (*run)(Shell&, Shared&, const CommandCall&);
};

const SharedCommand SHARED_COMMANDS[] = {
    {"get_state",
     [](Shell&, Shared& shared, const CommandCall&) {
       // A page starting (again) asks for the state first; it may play any sound.
       note_page_open(shared, true);
       return CommandAnswer::ok(state_json(shared));
     }},
    {"set_settings", set_settings},
    {"play_sound", [](Shell&, Shared& shared, const CommandCall& call) { return play_sound(shared, call); }},
    {"audio_stats",
     [](Shell&, Shared& shared, const CommandCall&) {
       return CommandAnswer::ok(json_text(audio_stats(shared.audio.get(), read_hook_event_count())));
     }},
};

CommandAnswer dispatch(Shell& shell, Shared* shared, const CommandCall& call) {
  const std::string& name = call.name;
  if (name == "hide_window") {
    if (shared != nullptr) hide_main_window(*shared);
    return CommandAnswer::ok(NOTHING);
  }
  if (name == "open_link") {
    const auto target = string_argument(call, "target");
    if (!target.value) return CommandAnswer::fail(target.error);
    const Status opened = open_link(shell, *target.value);
    if (!opened) return CommandAnswer::fail(opened.error);
    return CommandAnswer::ok(NOTHING);
  }
  for (const SharedCommand& command : SHARED_COMMANDS) {
    if (command.name != name) continue;
    if (shared == nullptr) return CommandAnswer::fail("Plinkmoor is still starting.");
    return command.run(shell, *shared, call);
  }
  if (shared != nullptr)
    if (auto answer = handle_sound_command(shell, *shared, call)) return std::move(*answer);
  if (shared != nullptr)
    if (auto answer = handle_pack_command(shell, *shared, call)) return std::move(*answer);
  return CommandAnswer::fail("Command " + in_quotes(name) + " does not exist.");
}

}  // namespace

std::string state_json(Shared& shared) {
  // Built as text so that the settings keep their member order.
  std::string text = "{\"settings\":" + serialize_settings(read_settings(shared));
  text += ",\"hookError\":" + json_text(read_hook_error(shared));
  text += ",\"hookNotice\":" + json_text(read_hook_notice(shared));
  text += ",\"settingsNotice\":" + json_text(read_settings_notice(shared));
  text += ",\"packaged\":true";
  text += ",\"nativeAudio\":";
  text += shared.audio ? "true" : "false";
  // False while the output has not opened yet or is lost: keys are not heard meanwhile.
  text += ",\"audioOutput\":";
  text += shared.audio && shared.audio->live.load() ? "true" : "false";
  text += ",\"quiet\":";
  text += shared.quiet.load() ? "true" : "false";
  text += ",\"userSounds\":" + user_sounds_text(shared);
  text += ",\"packs\":" + packs_text(shared);
  text += "}";
  return text;
}

CommandAnswer handle_command(Shell& shell, Shared* shared, const CommandCall& call) {
  try {
    return dispatch(shell, shared, call);
  } catch (const std::exception& error) {
    return CommandAnswer::fail(error.what());
  } catch (...) {
    return CommandAnswer::fail("Command " + in_quotes(call.name) + " failed.");
  }
}
