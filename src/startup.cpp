/*
 * Brings the program up in a fixed order and answers the command-line questions asked around it.
 * run_startup fills one Shared record: the user's sounds and packs, then the settings that may
 * select one of them, then audio, and last the tray and keyboard listener, which receive the
 * filled record. A missing data folder, tray or listener ends start-up with an error; missing
 * audio or rendering only writes a diagnostic line.
 */
#include "startup.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "state/sound_lookup.h"
#include "synth/catalogue.h"
#include "vocabulary/config.h"

std::optional<std::string> vanished_user_sound(const std::string& settings_text, const Settings& loaded) {
  // The raw text is parsed again because `loaded` no longer holds an id that was replaced. With
  // exceptions off, bad JSON gives a discarded value, which is not an object and so brings no
  // notice.
  const nlohmann::json value = nlohmann::json::parse(settings_text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto sound = value.find("sound");
  // The string test must come before the get calls. An id that is neither a user's nor a pack's
  // form gets no notice, even when it was replaced.
  if (sound == value.end() || !sound->is_string() || *sound == loaded.sound ||
      !(is_user_id(sound->get<std::string>()) || is_pack_id(sound->get<std::string>())))
    return std::nullopt;
  return "Your sound \"" + sound->get<std::string>() + "\" is no longer among your sounds; Plinkmoor plays " +
         std::string(synth::catalogue()[synth::sound_position(loaded.sound).value_or(0)].name) + " now.";
}

Result<std::shared_ptr<Shared>> run_startup(const StartupSteps& steps, std::ostream& diagnostics) {
  using Outcome = Result<std::shared_ptr<Shared>>;
  const auto folder = decide_data_folder();
  if (!folder) return Outcome::fail(folder.error);
  // The folder is created by the first save, not here.
  const std::filesystem::path settings_path = *folder / "settings.json";
  auto shared = std::make_shared<Shared>();
  // The user's sounds first: the settings may select one of them.
  shared->sounds.path = *folder / "sounds.json";
  for (const std::string& line : load_library(shared->sounds)) diagnostics << line << std::endl;
  shared->packs.folder = packs_folder(*folder);
  rescan_packs(shared->packs);
  // The function is stored inside the Shared it looks at; capturing the shared_ptr instead would
  // make the record own itself and never be freed.
  Shared* state = shared.get();
  shared->settings.known_sound = [state](std::string_view id) { return sound_exists(*state, id); };
  SettingsRead settings = read_settings_file(settings_path, shared->settings.known_sound);
  if (const auto gone = vanished_user_sound(settings.text, settings.settings)) set_settings_notice(*shared, *gone);

  // Stays null when the engine fails, which also skips rendering below.
  std::shared_ptr<AudioEngine> audio;
  auto engine = steps.start_engine();
  if (engine)
    audio = *engine;
  else
    diagnostics << "Native audio unavailable: " << engine.error << std::endl;

  // The settings go in before any step receives `shared`, since the tray's menu is built from
  // them.
  shared->settings.path = settings_path;
  shared->settings.current = settings.settings;
  shared->settings.file_unreadable = settings.unreadable;  // kept as settings.json.bad before the first save
  shared->audio = std::move(audio);
  // Before the tray and the hook, which take a while: keys sound once the
  // selected sound is rendered.
  if (shared->audio)
    if (const Status rendering = steps.start_rendering(shared); !rendering)
      diagnostics << "Sounds unavailable: " << rendering.error << std::endl;

  if (const Status tray = steps.build_tray(shared); !tray) return Outcome::fail(tray.error);
  if (const Status keys = steps.start_keyboard_listener(shared); !keys) return Outcome::fail(keys.error);
  return Outcome::ok(std::move(shared));
}

void report_fatal(std::ostream& diagnostics, const std::string& description) {
  diagnostics << config::product_name << " could not start: " << description << std::endl;
}

bool asks_for_version(int argc, const char* const* argv) {
  // Only the first argument counts. The string_view makes this a comparison of text, not of
  // pointers.
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == "--version";
}

bool asks_for_background(int argc, const char* const* argv) {
  // Starts at 1 to pass over the program name.
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && std::string_view(argv[i]) == config::background_argument) return true;
  return false;
}

bool asks_for_background(const std::vector<std::string>& arguments) {
  // This list has no program name, so the search covers it from its first element.
  return std::find(arguments.begin(), arguments.end(), config::background_argument) != arguments.end();
}

std::string version_line() { return std::string(config::product_name) + " " + std::string(config::version); }
