#pragma once
// The user's preferences: the record, its validation, its file and the one
// update path every change goes through.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "settings/poisonable_mutex.h"
#include "vocabulary/result.h"
#include "vocabulary/sound_ids.h"

// The sound a new user hears, and the one a selection falls back to.
inline constexpr std::string_view DEFAULT_SOUND = "cream";

// Whether a sound id names a sound there is now: a built-in one or one of the user's.
using SoundCheck = std::function<bool(std::string_view id)>;
bool is_built_in_sound(std::string_view id);

struct Settings {
  bool enabled = true;
  double volume = 45.0;
  std::string sound = std::string(DEFAULT_SOUND);  // a built-in sound's id or a user sound's
  bool variation = true;
  bool release = true;
  bool startup = false;
  bool quiet_fullscreen = true;  // "quietFullscreen": silent while another app is full screen in front

  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

// Any JSON value to a valid record; invalid members take their defaults one
// by one, and a sound `known` does not know is the default sound.
Settings normalize_settings(const nlohmann::json& value, const SoundCheck& known = is_built_in_sound);

// The record as a JSON object with its members.
nlohmann::json settings_to_json(const Settings& settings);

// One line of compact JSON: {"enabled":true,"volume":45.0,...}, members in
// the order they were added; the volume in the shortest form that reads back
// to the same double, always with a fraction.
std::string serialize_settings(const Settings& settings);

// A real file is under 200 bytes; anything beyond this is not a settings file.
inline constexpr std::size_t SETTINGS_FILE_LIMIT = 1 << 20;

// What reading the file found.
struct SettingsRead {
  Settings settings;
  // Something stands at the path that is not settings: not a JSON object,
  // damaged, too large or too deep, not a regular file, or not readable. A
  // missing file is not.
  bool unreadable = false;
  bool missing = false;  // nothing at the path (a dangling link included)
  std::string text;      // the bytes read, when they were
};

// Never fails and never writes: a missing, unreadable or invalid file yields defaults.
SettingsRead read_settings_file(const std::filesystem::path& path, const SoundCheck& known = is_built_in_sound);
Settings load_settings(const std::filesystem::path& path);  // read_settings_file's settings

// `settings.json` -> `settings.json.bad`: where a file that did not load is kept.
std::filesystem::path kept_path_for(const std::filesystem::path& path);
// "settings.json could not be read; kept it as settings.json.bad."
std::string kept_notice(const std::filesystem::path& path);

struct SettingsStore {
  std::filesystem::path path;
  // Held by an update from start to end, through its login item and its file
  // write: updates go one at a time.
  PoisonableMutex lock;
  // Held only to copy or replace `current`, never through any call out, so a
  // reader (the keystroke path) waits for at most a record's copy.
  std::mutex record_lock;
  Settings current;  // guarded by `record_lock`; replaced only under `lock` too
  // The file at `path` did not load (SettingsRead::unreadable): the next save
  // keeps it as `settings.json.bad` first. Guarded by `lock`.
  bool file_unreadable = false;
  // The bytes this program last wrote to or read from the file; other bytes
  // there are an edit the file watch has not reported yet. Guarded by `lock`.
  std::string seen_text;
  // Which sounds may be selected; built-in ones only when unset. Set before
  // any update or reload, never changed after.
  SoundCheck known_sound;
};

// What an update does outside the store. Each may be empty.
struct SettingsEffects {
  // Enables (true) or disables the login item; called only when `startup`
  // changes, and once more to undo that when the save then fails.
  std::function<Status(bool enable)> set_login_item;
  // Sets the tray's "Keyboard sounds" check mark; failures are ignored.
  std::function<void(bool enabled)> set_sounds_checked;
  // Emits the `settings` event to every window; failures are ignored.
  std::function<void(const Settings&)> announce;
  // Called once, after the save that kept a file that did not load as
  // `settings.json.bad`, with the text that says so.
  std::function<void(const std::string& text)> notice;
};

// Merge (into what is on disk, when it was edited since this program last
// saw it), validate, switch the login item, keep a file that did not load as
// `settings.json.bad`, save atomically, replace, then tell the tray and the
// page (and, after keeping one, the user). The store's update lock is held until the record is
// replaced; readers meanwhile see the record before the update.
Result<Settings> update_settings(SettingsStore& store, const nlohmann::json& patch, const SettingsEffects& effects);

// Reads the file again after it changed on disk, under the update lock.
// Answers the new record when it differs from the one in memory, which it
// then replaces. A missing file or one that does not load changes nothing in
// memory; one that does not load is kept as `.bad` before the next save.
std::optional<Settings> reload_settings(SettingsStore& store);

// Copies the record without waiting for an update in progress; empty when the
// update lock is poisoned.
std::optional<Settings> snapshot_settings(SettingsStore& store);

// The record as it is, poisoned or not: updates replace it only after all
// else succeeded, so it is always a complete one.
Settings read_current(SettingsStore& store);
