#pragma once
// A sound shared as a file (`.plinkmoor-sound`): a small JSON object naming
// its format and version, with the sound's name, starting sound and recipe.

#include <cstddef>
#include <string>
#include <string_view>

#include "sounds/user_sounds.h"
#include "vocabulary/result.h"

inline constexpr std::size_t SOUND_FILE_LIMIT = 64 * 1024;
inline constexpr std::string_view SOUND_FILE_FORMAT = "plinkmoor-sound";
inline constexpr int SOUND_FILE_VERSION = 1;
inline constexpr std::string_view SOUND_FILE_EXTENSION = ".plinkmoor-sound";

// The sound in `text`, without an id (an import makes one). Fails with one
// plain line for text over the limit, not JSON, of another format or version,
// or without a name or recipe.
Result<UserSound> parse_sound_file(std::string_view text);

// The file's text: {"format", "version", "name", "base", "profile" | "formula"}.
std::string sound_file_text(const UserSound& sound);
