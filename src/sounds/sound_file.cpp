/*
 * Turns the text of a shared file into a UserSound and back. Reading runs its checks in order,
 * size, JSON, format, version, and then leaves the name, base and recipe to read_user_sound; the
 * first failure ends it with one line for the user. Writing puts down the same members that
 * reading looks for.
 */
#include "sounds/sound_file.h"

#include "sounds/recipe_json.h"
#include "vocabulary/json_depth.h"

using nlohmann::json;

Result<UserSound> parse_sound_file(std::string_view text) {
  using Parsed = Result<UserSound>;
  if (text.size() > SOUND_FILE_LIMIT)
    return Parsed::fail("This file is larger than " + std::to_string(SOUND_FILE_LIMIT / 1024) +
                        " KiB, too large for a Plinkmoor sound.");
  const Result<json> value = parse_json_within_depth(text);
  if (!value || !value->is_object()) return Parsed::fail("This is not a Plinkmoor sound file.");
  const auto format = value->find("format");
  if (format == value->end() || *format != SOUND_FILE_FORMAT)
    return Parsed::fail("This is not a Plinkmoor sound file.");
  const auto version = value->find("version");
  // The type is tested before get, which throws on a string. Only the integer 1 passes: 1.0 and
  // "1" are refused and shown as written.
  if (version == value->end() || !version->is_number_integer() || version->get<std::int64_t>() != SOUND_FILE_VERSION) {
    const std::string shown = version == value->end() ? "no version" : "version " + version->dump();
    return Parsed::fail("This sound file has " + shown + "; this Plinkmoor reads version " +
                        std::to_string(SOUND_FILE_VERSION) + ".");
  }
  Result<UserSoundRead> read = read_user_sound(*value);
  if (!read) return Parsed::fail("This sound file cannot be read: " + read.error + ".");
  // read_user_sound takes over an id found in the text; the one in a shared file means nothing in
  // this user's list.
  read->sound.id.clear();
  return Parsed::ok(std::move(read->sound));
}

std::string sound_file_text(const UserSound& sound) {
  json file = {
      {"format", SOUND_FILE_FORMAT}, {"version", SOUND_FILE_VERSION}, {"name", sound.name}, {"base", sound.base}};
  file.update(recipe_to_json(sound.recipe));
  return file.dump(2) + "\n";
}
