/*
 * Keeps the user's sounds in memory in step with their file. Each change follows one path under
 * the library's lock: copy the list, change the copy, write it with save_locked, and only then
 * make it the list in memory, so a failed write leaves memory as it was. load_library fills the
 * list and decides whether the old file must be kept aside; the next save acts on that flag. The
 * helpers ending in _locked must not take the lock themselves, since a std::mutex cannot be locked
 * twice by one thread.
 */
#include "sounds/sound_library.h"

#include <algorithm>

#include "platform/files.h"
#include "settings/file_save.h"
#include "vocabulary/json_depth.h"

namespace {

// Writes `sounds` as the file, keeping what was there first when it must.
// Called with the lock held.
Status save_locked(SoundLibrary& library, const std::vector<UserSound>& sounds) {
  // Keeping the old file comes first, and a failure there stops the save, since writing would
  // destroy the only copy of what did not load. The flag falls only after the write succeeds, so a
  // failed save leaves it set for the next try.
  if (library.keep_before_save) {
    const Result<bool> kept = keep_copy_of(library.path, free_kept_path(library.path));
    if (!kept)
      return Status::fail(library.path.filename().string() + " could not be kept aside (" + kept.error +
                          "); your sounds are not saved.");
  }
  if (const Status saved = save_file(library.path, serialize_user_sounds(sounds)); !saved) return saved;
  library.keep_before_save = false;
  return success();
}

// Replaces the sound with `sound`'s id when `replace` allows, else adds it
// under a fresh id; saves, then takes the new list. Called with the lock held.
Result<UserSound> store_locked(SoundLibrary& library, UserSound sound, bool replace) {
  std::vector<UserSound> sounds = library.sounds;
  const auto same = std::find_if(sounds.begin(), sounds.end(), [&](const UserSound& s) { return s.id == sound.id; });
  if (replace && same != sounds.end()) {
    *same = sound;
  } else {
    // Only adding meets the limit: with 32 sounds an existing one can still be replaced. An id
    // that matches nothing also lands here and is exchanged for a fresh one.
    if (sounds.size() >= USER_SOUND_LIMIT) return Result<UserSound>::fail(library_full_text());
    sound.id = make_user_id(sound.name, sounds);
    sounds.push_back(sound);
  }
  if (const Status saved = save_locked(library, sounds); !saved) return Result<UserSound>::fail(saved.error);
  library.sounds = std::move(sounds);
  return Result<UserSound>::ok(std::move(sound));
}

}  // namespace

std::string library_full_text() {
  return "You have " + std::to_string(USER_SOUND_LIMIT) +
         " sounds of your own, the most Plinkmoor keeps. Delete one to make room.";
}

std::filesystem::path free_kept_path(const std::filesystem::path& path) {
  std::filesystem::path kept = path;
  kept += ".bad";
  // Each pass tests the name made by the pass before: with ".bad" and ".bad.2" present, the third
  // pass finds ".bad.3" free. A lookup that fails counts as taken, as nothing shows the name to be
  // free.
  for (int n = 2; n < 1000; ++n) {
    const Result<FoundFile> found = find_file(kept);
    if (found && found->kind == FileKind::missing) return kept;
    kept = path;
    kept += ".bad." + std::to_string(n);
  }
  return kept;
}

std::vector<std::string> load_library(SoundLibrary& library) {
  std::lock_guard guard(library.lock);
  library.sounds.clear();
  library.keep_before_save = false;
  const Result<std::string> text = read_small_file(library.path, SOUNDS_FILE_LIMIT);
  const std::string name = library.path.filename().string();
  if (!text) {
    // A first start has no file, which is no fault and needs no line. With any other read failure
    // the file may still hold sounds, so it is marked to be kept.
    const Result<FoundFile> found = find_file(library.path);
    if (found && found->kind == FileKind::missing) return {};
    library.keep_before_save = true;
    return {name + " could not be read (" + text.error + "); it will be kept aside before your sounds are saved."};
  }
  const Result<nlohmann::json> value = parse_json_within_depth(*text);
  if (!value || !value->is_object()) {
    library.keep_before_save = true;
    return {name + " is not a sounds file (" + (value ? std::string("not a JSON object") : value.error) +
            "); it will be kept aside before your sounds are saved."};
  }
  UserSoundsRead read = normalize_user_sounds(*value);
  library.sounds = std::move(read.sounds);
  // Entries that were only mended do not set this; a dropped one does, because the next save would
  // lose it for good.
  library.keep_before_save = read.dropped;
  std::vector<std::string> lines;
  for (const std::string& note : read.notes) lines.push_back(name + ": " + note);
  return lines;
}

std::vector<UserSound> list_user_sounds(const SoundLibrary& library) {
  std::lock_guard guard(library.lock);
  // The answer is a copy, so the caller can use it after the lock is released while others change
  // the list.
  return library.sounds;
}

std::optional<UserSound> find_user_sound(const SoundLibrary& library, std::string_view id) {
  std::lock_guard guard(library.lock);
  for (const UserSound& sound : library.sounds)
    if (sound.id == id) return sound;
  return std::nullopt;
}

Result<UserSound> save_user_sound(SoundLibrary& library, const nlohmann::json& entry) {
  // Reading the entry touches nothing shared, so the lock is taken only afterwards.
  Result<UserSoundRead> read = read_user_sound(entry);
  if (!read) return Result<UserSound>::fail("This sound could not be saved: " + read.error + ".");
  UserSound sound = std::move(read->sound);
  std::lock_guard guard(library.lock);
  return store_locked(library, std::move(sound), true);
}

Result<UserSound> add_user_sound(SoundLibrary& library, UserSound sound) {
  std::lock_guard guard(library.lock);
  return store_locked(library, std::move(sound), false);
}

Result<UserSound> delete_user_sound(SoundLibrary& library, std::string_view id) {
  std::lock_guard guard(library.lock);
  std::vector<UserSound> sounds = library.sounds;
  const auto it = std::find_if(sounds.begin(), sounds.end(), [&](const UserSound& s) { return s.id == id; });
  if (it == sounds.end())
    return Result<UserSound>::fail("There is no sound of yours called \"" + std::string(id) + "\".");
  // Copied before erase, which invalidates the iterator; the caller gets the removed sound back.
  UserSound removed = *it;
  sounds.erase(it);
  if (const Status saved = save_locked(library, sounds); !saved) return Result<UserSound>::fail(saved.error);
  library.sounds = std::move(sounds);
  return Result<UserSound>::ok(std::move(removed));
}
