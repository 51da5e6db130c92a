#pragma once
// The user's own sounds: a name, an id made from it, the built-in sound it
// started from and its recipe; at most USER_SOUND_LIMIT of them. Their ids
// ("my-" and a slug) never meet a built-in sound's.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "synth/recipe.h"
#include "vocabulary/result.h"

inline constexpr std::size_t USER_SOUND_LIMIT = 32;
inline constexpr std::string_view USER_ID_PREFIX = "my-";
// Names longer than this (in characters) are cut.
inline constexpr std::size_t USER_NAME_LIMIT = 60;

struct UserSound {
  std::string id;
  std::string name;
  std::string base;  // a built-in sound's id
  synth::Recipe recipe;

  bool operator==(const UserSound&) const = default;
};

// The name as kept: control characters dropped, spaces at the ends trimmed,
// runs of white space made one space, cut to USER_NAME_LIMIT characters.
// Empty when nothing is left.
std::string clean_name(std::string_view name);

// The name's ASCII letters and digits in lower case, other runs as one "-",
// at most 40 of them; empty when the name has none.
std::string name_slug(std::string_view name);

// "my-" and the name's letters and digits in lower case, other runs as one
// "-" (at most 40 of them); "-2", "-3"... added until no sound in `taken` has it.
std::string make_user_id(std::string_view name, std::span<const UserSound> taken);

// Whether `id` has the form of a user sound's id.
bool is_user_id(std::string_view id);

// One entry as the user's file or a page holds it: {id?, name, base,
// profile | formula}. The id is left as given (checked by the caller); an
// unknown base becomes the catalogue's first sound of the recipe's kind.
// Fails, with the reason, for an entry that is not one.
struct UserSoundRead {
  UserSound sound;
  std::vector<std::string> notes;  // values mended, one line each
};
Result<UserSoundRead> read_user_sound(const nlohmann::json& entry);

// {id, name, base, profile | formula}.
nlohmann::json user_sound_json(const UserSound& sound);
nlohmann::json user_sounds_json(std::span<const UserSound> sounds);

// The sound as the renderer takes it.
synth::OwnedSound owned_sound_of(const UserSound& sound);

// What a file's value holds: its readable entries, in order, up to the limit,
// each with a distinct id of the user form; and one line for each thing mended
// or dropped.
struct UserSoundsRead {
  std::vector<UserSound> sounds;
  std::vector<std::string> notes;
  bool dropped = false;  // an entry could not be read, or was one too many
};
UserSoundsRead normalize_user_sounds(const nlohmann::json& value);

// {"version":1,"sounds":[...]} on one line.
std::string serialize_user_sounds(std::span<const UserSound> sounds);
