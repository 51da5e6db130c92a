#include "settings/settings.h"

#include <charconv>
#include <cmath>

#include "platform/files.h"
#include "settings/file_save.h"
#include "vocabulary/json_depth.h"

using nlohmann::json;

namespace {

const json* member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool boolean_or(const json& value, const char* key, bool fallback) {
  const json* m = member(value, key);
  return m != nullptr && m->is_boolean() ? m->get<bool>() : fallback;
}

double volume_of(const json& value) {
  const Settings defaults;
  const json* m = member(value, "volume");
  if (m == nullptr || !m->is_number()) return defaults.volume;
  double v = 0;
  if (m->is_number_unsigned())
    v = static_cast<double>(m->get<std::uint64_t>());
  else if (m->is_number_integer())
    v = static_cast<double>(m->get<std::int64_t>());
  else
    v = m->get<double>();
  if (!std::isfinite(v)) return defaults.volume;
  return v < 0 ? 0 : (v > 100 ? 100 : v);
}

std::string sound_of(const json& value, const SoundCheck& known) {
  const json* m = member(value, "sound");
  if (m != nullptr && m->is_string() && (known ? known : is_built_in_sound)(m->get_ref<const std::string&>()))
    return m->get<std::string>();
  return Settings{}.sound;
}

const SoundCheck& check_of(const SettingsStore& store) {
  static const SoundCheck built_in = is_built_in_sound;
  return store.known_sound ? store.known_sound : built_in;
}

std::string shortest_double(double v) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  std::string text(buffer, end);
  // to_chars pads the exponent to two digits ("1e-07"); the shortest text has none.
  if (const auto e = text.find('e'); e != std::string::npos) {
    const std::size_t digits = text[e + 1] == '-' || text[e + 1] == '+' ? e + 2 : e + 1;
    while (text.size() > digits + 1 && text[digits] == '0') text.erase(digits, 1);
  }
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

const char* boolean_text(bool b) { return b ? "true" : "false"; }

}  // namespace

bool is_built_in_sound(std::string_view id) { return sound_index(id).has_value(); }

Settings normalize_settings(const json& value, const SoundCheck& known) {
  const Settings defaults;
  Settings s;
  s.enabled = boolean_or(value, "enabled", defaults.enabled);
  s.volume = volume_of(value);
  s.sound = sound_of(value, known);
  s.variation = boolean_or(value, "variation", defaults.variation);
  s.release = boolean_or(value, "release", defaults.release);
  s.startup = boolean_or(value, "startup", defaults.startup);
  s.quiet_fullscreen = boolean_or(value, "quietFullscreen", defaults.quiet_fullscreen);
  return s;
}

json settings_to_json(const Settings& s) {
  // ordered_json would keep order too, but the record always goes out through
  // serialize_settings; this form is for merging, where order does not matter.
  return json{{"enabled", s.enabled},
              {"volume", s.volume},
              {"sound", s.sound},
              {"variation", s.variation},
              {"release", s.release},
              {"startup", s.startup},
              {"quietFullscreen", s.quiet_fullscreen}};
}

std::string serialize_settings(const Settings& s) {
  std::string text = "{\"enabled\":";
  text += boolean_text(s.enabled);
  text += ",\"volume\":" + shortest_double(s.volume);
  text += ",\"sound\":" + json(s.sound).dump();
  text += ",\"variation\":";
  text += boolean_text(s.variation);
  text += ",\"release\":";
  text += boolean_text(s.release);
  text += ",\"startup\":";
  text += boolean_text(s.startup);
  text += ",\"quietFullscreen\":";
  text += boolean_text(s.quiet_fullscreen);
  text += "}";
  return text;
}

SettingsRead read_settings_file(const std::filesystem::path& path, const SoundCheck& known) {
  // Anything but a small regular file (a folder, a FIFO, a device, a damaged
  // or huge file) is a read failure, and a read failure is no content.
  const Result<std::string> text = read_small_file(path, SETTINGS_FILE_LIMIT);
  if (!text) {
    // Missing, a dangling link included: nothing there to lose.
    const Result<FoundFile> found = find_file(path);
    const bool missing = found && found->kind == FileKind::missing;
    return {Settings{}, !missing, missing, {}};
  }
  // The parser rejects text that is not valid UTF-8, or nested deeper than
  // any record, which counts as no content.
  const json value = parse_json_within_depth(*text).value.value_or(nullptr);
  return {normalize_settings(value, known), !value.is_object(), false, *text};
}

Settings load_settings(const std::filesystem::path& path) { return read_settings_file(path).settings; }

std::filesystem::path kept_path_for(const std::filesystem::path& path) {
  std::filesystem::path kept = path;
  kept += ".bad";
  return kept;
}

std::string kept_notice(const std::filesystem::path& path) {
  return path.filename().string() + " could not be read; kept it as " + kept_path_for(path).filename().string() + ".";
}

std::optional<Settings> reload_settings(SettingsStore& store) {
  PoisonGuard guard(store.lock);
  if (guard.poisoned()) return std::nullopt;
  const SettingsRead read = read_settings_file(store.path, check_of(store));
  store.file_unreadable = read.unreadable;
  // Removed on disk, the record stays and the next save writes it again; what
  // did not load leaves it too, and is kept as `.bad` before that save.
  if (read.missing || read.unreadable) return std::nullopt;
  store.seen_text = read.text;
  std::lock_guard record(store.record_lock);
  if (read.settings == store.current) return std::nullopt;  // the program's own save, read back
  store.current = read.settings;
  return read.settings;
}

Result<Settings> update_settings(SettingsStore& store, const json& patch, const SettingsEffects& effects) {
  Settings updated;
  std::string notice;
  {
    PoisonGuard guard(store.lock);
    if (guard.poisoned()) return Result<Settings>::fail(std::string(POISONED_LOCK_TEXT));

    const Settings before = read_current(store);
    // An edit on disk the watch has not reported yet is where the change
    // starts, so it is never overwritten unseen.
    Settings base = before;
    if (const SettingsRead disk = read_settings_file(store.path, check_of(store));
        !disk.missing && disk.text != store.seen_text) {
      store.file_unreadable = disk.unreadable;
      if (!disk.unreadable) base = disk.settings;
    }
    json merged = settings_to_json(base);
    if (patch.is_object())
      for (const auto& [key, value] : patch.items())
        if (merged.contains(key)) merged[key] = value;  // members it does not know are never copied
    updated = normalize_settings(merged, check_of(store));

    const bool login_changes = updated.startup != before.startup && effects.set_login_item;
    if (login_changes) {
      const Status login = effects.set_login_item(updated.startup);
      if (!login) return Result<Settings>::fail(login.error);
    }

    // A file that did not load is the user's to mend: kept beside it before
    // it is replaced. Nothing regular there (it went away, or is a folder the
    // save refuses) means nothing to keep.
    bool kept = false;
    if (store.file_unreadable) {
      const Result<bool> copied = keep_copy_of(store.path, kept_path_for(store.path));
      if (!copied) {
        if (login_changes) effects.set_login_item(before.startup);
        return Result<Settings>::fail(store.path.filename().string() +
                                      " could not be read, and keeping a copy failed (" + copied.error +
                                      "); changes are not saved.");
      }
      kept = *copied;
    }

    const std::string text = serialize_settings(updated);
    if (const Status saved = save_file(store.path, text); !saved) {
      // The file keeps the old choice, so the desktop must too: a login item
      // left behind would start the program while the switch reads off.
      if (login_changes) effects.set_login_item(before.startup);
      return Result<Settings>::fail(saved.error);
    }

    store.file_unreadable = false;
    store.seen_text = text;
    std::lock_guard record(store.record_lock);
    store.current = updated;
    if (kept) notice = kept_notice(store.path);
  }
  if (!notice.empty() && effects.notice) effects.notice(notice);
  if (effects.set_sounds_checked) effects.set_sounds_checked(updated.enabled);
  if (effects.announce) effects.announce(updated);
  return Result<Settings>::ok(std::move(updated));
}

std::optional<Settings> snapshot_settings(SettingsStore& store) {
  if (store.lock.poisoned.load()) return std::nullopt;
  return read_current(store);
}

Settings read_current(SettingsStore& store) {
  std::lock_guard record(store.record_lock);
  return store.current;
}
