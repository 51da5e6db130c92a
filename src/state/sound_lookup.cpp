/*
 * Resolves an id by trying the built-in catalogue first and the shared stores after it, so a
 * built-in sound wins over a stored one with the same id. Packs count towards existence and
 * display names, but find_any_sound does not search them.
 */
#include "state/sound_lookup.h"

#include "synth/catalogue.h"

std::optional<UserSound> find_any_sound(Shared& shared, std::string_view id) {
  if (const auto position = synth::sound_position(id)) {
    const synth::Sound& sound = synth::catalogue()[*position];
    return UserSound{std::string(sound.id), std::string(sound.name), std::string(sound.id), synth::recipe_of(sound)};
  }
  if (!is_user_id(id)) return std::nullopt;
  return find_user_sound(shared.sounds, id);
}

bool sound_exists(Shared& shared, std::string_view id) {
  return synth::sound_position(id).has_value() || (is_user_id(id) && find_user_sound(shared.sounds, id).has_value()) ||
         (is_pack_id(id) && find_pack(shared.packs, id).has_value());
}

std::string sound_display_name(Shared& shared, std::string_view id) {
  // A pack id with no stored pack falls through to the lookup below.
  if (is_pack_id(id))
    if (const auto pack = find_pack(shared.packs, id)) return pack->name;
  const auto sound = find_any_sound(shared, id);
  return sound ? sound->name : std::string(id);
}
