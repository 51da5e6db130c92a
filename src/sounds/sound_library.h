#pragma once
// The user's sounds in memory and in `sounds.json` beside the settings: read
// and mended once at start, saved whole (atomically) after every change. A
// file that did not read, or lost entries when mended, is kept aside before
// the first save replaces it, and no kept copy is ever written over.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sounds/user_sounds.h"
#include "vocabulary/result.h"

// A full file of 32 sounds is under 40 KB.
inline constexpr std::size_t SOUNDS_FILE_LIMIT = 1 << 20;

struct SoundLibrary {
  std::filesystem::path path;
  // Held for a change from start to end, through its file write, and to
  // read the list.
  mutable std::mutex lock;
  std::vector<UserSound> sounds;  // guarded by `lock`
  // The file on disk holds something the list does not (it did not read, or
  // entries were dropped): kept aside before the next save. Guarded by `lock`.
  bool keep_before_save = false;
};

// Reads and mends the file. Answers one line for the log per thing mended or
// dropped, and one if the file could not be read at all; a missing file is
// an empty list and no line.
std::vector<std::string> load_library(SoundLibrary& library);

std::vector<UserSound> list_user_sounds(const SoundLibrary& library);
std::optional<UserSound> find_user_sound(const SoundLibrary& library, std::string_view id);

// Adds `entry` ({id?, name, base, profile | formula}) as a new sound, or
// replaces the sound with its id (the id kept even when renamed). Fails with a
// text for the user: no room, no name, no recipe, or the save failed (then
// nothing changed).
Result<UserSound> save_user_sound(SoundLibrary& library, const nlohmann::json& entry);

// Adds `sound` as a new one whatever its id: a fresh id from its name.
Result<UserSound> add_user_sound(SoundLibrary& library, UserSound sound);

// Removes the sound; answers it. Fails for an unknown id or a failed save
// (then nothing changed).
Result<UserSound> delete_user_sound(SoundLibrary& library, std::string_view id);

// `sounds.json` -> `sounds.json.bad`, or `sounds.json.bad.2`... when that
// exists: the first name free.
std::filesystem::path free_kept_path(const std::filesystem::path& path);

// "You have 32 sounds of your own, the most Plinkmoor keeps. Delete one to make room."
std::string library_full_text();
