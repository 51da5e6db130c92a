/*
 * Answers the page's commands on user sounds, drafts and pictures, choosing the handler by the
 * command's name. Required arguments are checked before anything is changed, and a failure comes
 * back as a plain text. Saving, deleting and importing change the store first and then share one
 * announcement, which tells the page, the tray menu and the engine. Drafts and pictures leave the
 * store alone and share one renderer.
 */
#include "shell/sound_commands.h"

#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "shell/settings_change.h"
#include "shell/tray_sounds.h"
#include "shell/window_process.h"
#include "sounds/recipe_json.h"
#include "sounds/sound_file.h"
#include "state/sound_lookup.h"
#include "synth/picture.h"
#include "vocabulary/json_text.h"

using nlohmann::json;

namespace {

// Answers are JSON text, so this reaches the page as null and not as a string.
const std::string NOTHING = "null";

std::string missing(const CommandCall& call, const char* name) {
  return "Command \"" + call.name + "\" is missing its argument \"" + name + "\".";
}

std::string needs(const CommandCall& call, const char* name, const char* what) {
  return "Command \"" + call.name + "\" needs its argument \"" + name + "\" to be " + what + ".";
}

// The renders asked for from the page, on the main thread one at a time.
synth::BankRenderer& page_renderer() {
  // Built at the first request and kept until the process ends. No lock guards it, so it must not
  // be used from another thread.
  static synth::BankRenderer renderer;
  return renderer;
}

void announce_user_sounds(Shell& shell, Shared& shared) {
  // The list is already JSON text and is spliced in as it stands; quoting it would turn the array
  // into a string.
  emit_event(shared, "user-sounds", "{\"sounds\":" + user_sounds_text(shared) + "}");
  refresh_sound_menu(shell, shared);
  if (shared.audio) ask_for_render(*shared.audio);
}

// A recipe the page is trying: {base, profile | formula}.
Result<synth::Recipe> draft_recipe(const json& sound) {
  std::optional<synth::Recipe> base;
  if (const auto it = sound.find("base"); it != sound.end() && it->is_string())
    base = built_in_recipe(it->get<std::string>());
  // A base that is missing or not a string is no error: the recipe is then read over a default
  // one.
  const Result<RecipeRead> read = recipe_from_json(sound, base.value_or(synth::Recipe{}));
  if (!read) return Result<synth::Recipe>::fail("This sound cannot be tried: " + read.error + ".");
  return Result<synth::Recipe>::ok(read->recipe);
}

// Without an engine the nominal rate stands in, so a picture can be drawn even when there is no
// audio.
double original_rate(Shared& shared) { return shared.audio ? output_rate(*shared.audio) : NOMINAL_OUTPUT_RATE; }

CommandAnswer save_sound(Shell& shell, Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("sound");
  if (it == call.args.end()) return CommandAnswer::fail(missing(call, "sound"));
  if (!it->is_object()) return CommandAnswer::fail(needs(call, "sound", "an object"));
  const Result<UserSound> saved = save_user_sound(shared.sounds, *it);
  if (!saved) return CommandAnswer::fail(saved.error);
  announce_user_sounds(shell, shared);
  // The answer is built from the record the store returned, not from the object the page sent.
  return CommandAnswer::ok(user_sound_json(*saved).dump());
}

CommandAnswer delete_sound(Shell& shell, Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("id");
  if (it == call.args.end()) return CommandAnswer::fail(missing(call, "id"));
  if (!it->is_string()) return CommandAnswer::fail(needs(call, "id", "a string"));
  // The store hands back the deleted record, because its id and name are still needed below for
  // the selection and the notice.
  const Result<UserSound> removed = delete_user_sound(shared.sounds, it->get<std::string>());
  if (!removed) return CommandAnswer::fail(removed.error);
  // The selection follows: a sound that is gone cannot play.
  if (read_current(shared.settings).sound == removed->id) {
    // The deletion stands even if this save fails: the notice then reports the error, and the
    // command still answers null.
    const auto changed = change_settings(shell, shared, json{{"sound", DEFAULT_SOUND}});
    const std::string fallback = sound_display_name(shared, DEFAULT_SOUND);
    emit_event(
        shared, "notice",
        json_text(changed ? removed->name + " was deleted; Plinkmoor plays " + fallback + " now."
                          : removed->name + " was deleted, but the settings could not be saved: " + changed.error));
  }
  // Comes after the selection has moved, so the tray's sound menu is refreshed with the settings
  // as they now are.
  announce_user_sounds(shell, shared);
  return CommandAnswer::ok(NOTHING);
}

CommandAnswer set_draft(Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("sound");
  if (it == call.args.end()) return CommandAnswer::fail(missing(call, "sound"));
  // Null ends the trial. With no engine there is no bank to drop, so the answer is true either
  // way.
  if (it->is_null()) {
    if (shared.audio) drop_bank(shared.audio->banks, DRAFT_SOUND);
    return CommandAnswer::ok("true");
  }
  if (!it->is_object()) return CommandAnswer::fail(needs(call, "sound", "an object or null"));
  const Result<synth::Recipe> recipe = draft_recipe(*it);
  if (!recipe) return CommandAnswer::fail(recipe.error);
  // Checked after the recipe, so a bad recipe is rejected even without an engine. False means the
  // recipe was read but nothing could be rendered; it is not a failure.
  if (!shared.audio) return CommandAnswer::ok("false");
  // Every draft is rendered under the one id DRAFT_SOUND, the same id the null case drops.
  render_into(*shared.audio, page_renderer(), DRAFT_SOUND, *recipe);
  return CommandAnswer::ok("true");
}

CommandAnswer picture(Shared& shared, const CommandCall& call) {
  const auto sound = call.args.find("sound");
  if (sound == call.args.end()) return CommandAnswer::fail(missing(call, "sound"));
  std::optional<synth::Recipe> recipe;
  // A string is looked up as the id of an existing sound, while an object is read like a draft, so
  // a recipe can be drawn before it is saved.
  if (sound->is_string()) {
    if (const auto found = find_any_sound(shared, sound->get<std::string>())) recipe = found->recipe;
    if (!recipe) return CommandAnswer::fail("There is no sound \"" + sound->get<std::string>() + "\".");
  } else if (sound->is_object()) {
    Result<synth::Recipe> read = draft_recipe(*sound);
    if (!read) return CommandAnswer::fail(read.error);
    recipe = std::move(*read);
  } else {
    return CommandAnswer::fail(needs(call, "sound", "a sound id or a recipe"));
  }
  const auto kind = call.args.find("kind");
  const auto up = call.args.find("up");
  const auto columns = call.args.find("columns");
  // The optional arguments do not fail the command when missing or of the wrong type; they fall
  // back to KeyKind::key, the down phase and 200 columns. A columns value of -5, 12.5 or "80" is
  // not an unsigned number, so 200 is used.
  const KeyKind key_kind =
      kind != call.args.end() && kind->is_string() ? key_kind_from_name(kind->get<std::string>()) : KeyKind::key;
  const bool release = up != call.args.end() && up->is_boolean() && up->get<bool>();
  const std::size_t count =
      columns != call.args.end() && columns->is_number_unsigned() ? columns->get<std::size_t>() : std::size_t{200};
  const synth::OwnedSound owned = synth::owned_sound("picture", *recipe);
  const synth::Picture drawn =
      synth::sound_picture(page_renderer(), synth::sound_view(owned), key_kind,
                           release ? synth::Phase::up : synth::Phase::down, count, original_rate(shared));
  json peaks = json::array();
  // Each peak becomes a two-element array to keep the answer short: low -0.5 and high 0.25 give
  // [-0.5,0.25].
  for (const synth::Peak& peak : drawn.peaks) peaks.push_back({peak.low, peak.high});
  return CommandAnswer::ok(json{{"peaks", std::move(peaks)}, {"seconds", drawn.seconds}}.dump());
}

CommandAnswer import_sound(Shell& shell, Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("text");
  if (it == call.args.end()) return CommandAnswer::fail(missing(call, "text"));
  if (!it->is_string()) return CommandAnswer::fail(needs(call, "text", "a string"));
  // This call also announces the new sound, so announcing it again here would send the page the
  // list twice.
  const Result<UserSound> added = import_sound_text(shell, shared, it->get_ref<const std::string&>());
  if (!added) return CommandAnswer::fail(added.error);
  return CommandAnswer::ok(user_sound_json(*added).dump());
}

CommandAnswer export_text(Shared& shared, const CommandCall& call) {
  const auto it = call.args.find("id");
  if (it == call.args.end()) return CommandAnswer::fail(missing(call, "id"));
  if (!it->is_string()) return CommandAnswer::fail(needs(call, "id", "a string"));
  const auto sound = find_any_sound(shared, it->get<std::string>());
  if (!sound) return CommandAnswer::fail("There is no sound \"" + it->get<std::string>() + "\".");
  // Wrapping the file's text in json makes it a JSON string, with its quotes and line breaks
  // escaped, as the answer has to be JSON.
  return CommandAnswer::ok(json(sound_file_text(*sound)).dump());
}

}  // namespace

std::string user_sounds_text(Shared& shared) { return user_sounds_json(list_user_sounds(shared.sounds)).dump(); }

Result<UserSound> import_sound_text(Shell& shell, Shared& shared, std::string_view text) {
  // Parsing comes first, so a text that does not parse never reaches the store. The announcement
  // waits for the store to accept the sound; a refusal goes back to the caller with its error and
  // the page hears nothing.
  Result<UserSound> sound = parse_sound_file(text);
  if (!sound) return sound;
  Result<UserSound> added = add_user_sound(shared.sounds, std::move(*sound));
  if (added) announce_user_sounds(shell, shared);
  return added;
}

std::optional<CommandAnswer> handle_sound_command(Shell& shell, Shared& shared, const CommandCall& call) {
  const std::string& name = call.name;
  if (name == "save_user_sound") return save_sound(shell, shared, call);
  if (name == "delete_user_sound") return delete_sound(shell, shared, call);
  if (name == "set_draft") return set_draft(shared, call);
  if (name == "sound_picture") return picture(shared, call);
  if (name == "import_sound") return import_sound(shell, shared, call);
  if (name == "export_sound_text") return export_text(shared, call);
  return std::nullopt;
}
