/*
 * Turns the built-in catalogue, the user's sounds and the listed packs into radio entries for the
 * tray. One group builder serves both the first menu and later rebuilds, so the two agree in order
 * and ids. A mere change of selection moves two marks instead of rebuilding the submenu. Entry ids
 * are put together and taken apart here, which is how a click finds its way back to a sound.
 */
#include "shell/tray_sounds.h"

#include <nlohmann/json.hpp>

#include "state/sound_lookup.h"
#include "synth/catalogue.h"

namespace {

constexpr std::string_view ENTRY_PREFIX = "sound:";

std::string entry_id(std::string_view sound) { return std::string(ENTRY_PREFIX) + std::string(sound); }

MenuEntry sound_entry(std::string_view id, std::string_view name, std::string_view selected) {
  MenuEntry entry{entry_id(id), std::string(name), MenuEntry::Kind::radio};
  entry.checked = id == selected;
  return entry;
}

MenuEntry group(std::string id, std::string text, std::vector<MenuEntry> sounds) {
  MenuEntry entry{std::move(id), std::move(text), MenuEntry::Kind::submenu};
  entry.children = std::move(sounds);
  return entry;
}

}  // namespace

std::vector<MenuEntry> sound_menu_groups(Shared& shared, std::string_view selected) {
  // The studio shows switches first, though the catalogue lists originals first.
  std::vector<MenuEntry> switches, originals, mine, imported;
  // A catalogue sound with a profile counts as a switch, one without as an original.
  for (const synth::Sound& sound : synth::catalogue())
    (sound.profile != nullptr ? switches : originals).push_back(sound_entry(sound.id, sound.name, selected));
  for (const UserSound& sound : list_user_sounds(shared.sounds))
    mine.push_back(sound_entry(sound.id, sound.name, selected));
  for (const PackInfo& pack : listed_packs(shared.packs)) imported.push_back(sound_entry(pack.id, pack.name, selected));

  std::vector<MenuEntry> groups;
  const auto add = [&groups](std::string id, std::string text, std::vector<MenuEntry> sounds) {
    if (!sounds.empty()) groups.push_back(group(std::move(id), std::move(text), std::move(sounds)));
  };
  add("sound-group:switches", "Mechanical switches", std::move(switches));
  add("sound-group:originals", "Originals", std::move(originals));
  add("sound-group:mine", "My sounds", std::move(mine));
  add("sound-group:imported", "Imported", std::move(imported));
  return groups;
}

MenuEntry sound_menu(Shared& shared) {
  return group(std::string(SOUND_MENU_ID), "Sound", sound_menu_groups(shared, read_current(shared.settings).sound));
}

// "sound:a" gives "a". A bare "sound:" gives nothing, and neither does "sound-group:mine", whose
// sixth character is a hyphen instead of the colon.
std::optional<std::string> sound_of_entry(std::string_view id) {
  if (!id.starts_with(ENTRY_PREFIX) || id.size() == ENTRY_PREFIX.size()) return std::nullopt;
  return std::string(id.substr(ENTRY_PREFIX.size()));
}

void refresh_sound_menu(Shell& shell, Shared& shared) {
  set_tray_submenu(shell, SOUND_MENU_ID, sound_menu_groups(shared, read_current(shared.settings).sound));
}

// Both entries are addressed by id, and the old mark is cleared explicitly before the new one is
// set.
void show_selected_sound(Shell& shell, std::string_view before, std::string_view after) {
  if (before == after) return;
  set_tray_checked(shell, entry_id(before), false);
  set_tray_checked(shell, entry_id(after), true);
}
