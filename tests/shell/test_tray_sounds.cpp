// The tray's "Sound" submenu: its groups in the studio's order, the mark on
// the selected sound wherever the selection changes, the user's sounds and
// imported packs coming and going, and choices from it (stale ones included).

#include <gtest/gtest.h>

#include <memory>

#include "fake_shell.h"
#include "packs/pack_store.h"
#include "platform/files.h"
#include "shell/commands.h"
#include "shell/settings_change.h"
#include "shell/tray.h"
#include "shell/tray_sounds.h"
#include "sounds/recipe_json.h"
#include "state/sound_lookup.h"
#include "support/os_codes.h"
#include "support/temp_folder.h"
#include "synth/catalogue.h"

using nlohmann::json;
using Ids = std::vector<std::string>;

namespace {

// One clip of 300 samples shared by two slices: the first 100 frames for one key, and the 200
// frames from position 100 for the fallback.
Pack tone_pack(std::string name) {
  Pack pack;
  pack.name = std::move(name);
  pack.rate = 48000;
  pack.clips = {std::vector<std::int16_t>(300, 1000)};
  pack.keys[pack_key_word({0x1E, false, false})] = {PackSlice{0, 0, 100}, std::nullopt};
  pack.fallback = {PackSlice{0, 100, 200}, std::nullopt};
  return pack;
}

// Carries no id: saving derives one from the name, so "Soft red" becomes "my-soft-red". The
// recipe's fields are merged in beside the name and the base.
json user_sound_entry(std::string name) {
  json entry = {{"name", std::move(name)}, {"base", "mx-red"}};
  entry.update(recipe_to_json(*built_in_recipe("mx-red")));
  return entry;
}

// Walks the whole tree in menu order, each entry before its children, so a second mark left behind
// in another group would show up as well.
void collect_marked(const std::vector<MenuEntry>& entries, Ids& out) {
  for (const MenuEntry& entry : entries) {
    if (entry.kind == MenuEntry::Kind::radio && entry.checked) out.push_back(entry.id);
    collect_marked(entry.children, out);
  }
}

class TraySounds : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  Shell& shell = fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  void SetUp() override {
    shared->settings.path = folder.path / "settings.json";
    shared->sounds.path = folder.path / "sounds.json";
    shared->packs.folder = packs_folder(folder.path);
    // A plain pointer, because the function is stored inside the very object it looks at.
    // Capturing the shared_ptr would make a cycle, and the object would never be freed.
    Shared* state = shared.get();
    shared->settings.known_sound = [state](std::string_view id) { return sound_exists(*state, id); };
    shared->window = fake_window(fake);
  }

  // Not part of SetUp, so a test can first store sounds and packs or set the selection, and then
  // see the menu start out with them.
  void build() { ASSERT_TRUE(build_tray(shell, tray_record(*shared, {}))); }

  CommandAnswer call(const std::string& name, json args = json::object()) {
    return handle_command(shell, shared.get(), CommandCall{name, std::move(args)});
  }

  const MenuEntry& sound_menu_entry() {
    const MenuEntry* entry = find_tray_entry(fake, "sound");
    // Returns a reference, so a missing entry has to throw; the test framework reports that as a
    // failure. The entry is looked up anew on each call, because changes to the sounds can replace
    // the submenu's content.
    if (entry == nullptr) throw std::runtime_error("no Sound submenu");
    return *entry;
  }

  // The groups' titles, in order.
  Ids groups() {
    Ids titles;
    for (const MenuEntry& group : sound_menu_entry().children) titles.push_back(group.text);
    return titles;
  }

  // The entry ids of the group titled `title`; empty when there is none.
  Ids group(const std::string& title) {
    Ids ids;
    for (const MenuEntry& group : sound_menu_entry().children)
      if (group.text == title)
        for (const MenuEntry& entry : group.children) ids.push_back(entry.id);
    return ids;
  }

  Ids marked() {
    Ids ids;
    collect_marked(fake.tray.menu, ids);
    return ids;
  }

  std::size_t events(const std::string& name) {
    return std::count_if(fake.emitted.begin(), fake.emitted.end(),
                         [&](const Shell::Emitted& e) { return e.event == name; });
  }
};

}  // namespace

TEST_F(TraySounds, SwitchesThenOriginalsEachARadioEntryByNameTheSelectedOneMarked) {
  build();
  const auto& top = fake.tray.menu;
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(top[2].id, "sound");
  EXPECT_EQ(top[2].text, "Sound");
  EXPECT_EQ(top[3].kind, MenuEntry::Kind::separator);
  // Empty groups are left out.
  EXPECT_EQ(groups(), (Ids{"Mechanical switches", "Originals"}));
  EXPECT_EQ(group("Originals"), (Ids{"sound:cream", "sound:crisp", "sound:typewriter", "sound:bubble"}));
  const Ids switches = group("Mechanical switches");
  // The originals checked above number four, so the two groups together must hold as many sounds
  // as the catalogue: none is left out.
  ASSERT_EQ(switches.size() + 4, synth::catalogue().size());
  EXPECT_EQ(switches.front(), "sound:mx-red");
  EXPECT_EQ(switches.back(), "sound:spring");
  for (const MenuEntry& group : sound_menu_entry().children) {
    EXPECT_EQ(group.kind, MenuEntry::Kind::submenu);
    for (const MenuEntry& entry : group.children) {
      EXPECT_EQ(entry.kind, MenuEntry::Kind::radio) << entry.id;
      EXPECT_TRUE(entry.enabled) << entry.id;
      EXPECT_EQ(entry.text, sound_display_name(*shared, *sound_of_entry(entry.id)));
    }
  }
  EXPECT_EQ(find_tray_entry(fake, "sound:spring")->text, "Vintage Spring");
  EXPECT_EQ(marked(), (Ids{"sound:cream"}));
}

TEST_F(TraySounds, BuiltWithTheUsersSoundsAndPacksAndTheSavedSelection) {
  ASSERT_TRUE(save_user_sound(shared->sounds, user_sound_entry("Late & night_1")));
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Box Jade")));
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Alps")));
  // Storing only writes to the folder. The menu is built from the list in memory, which this
  // refreshes.
  rescan_packs(shared->packs);
  shared->settings.current.sound = "pack-box-jade";
  build();
  EXPECT_EQ(groups(), (Ids{"Mechanical switches", "Originals", "My sounds", "Imported"}));
  // The id is lowercase with each run of other characters turned into one hyphen: " & " and "_"
  // both become "-". The entry's text keeps the name as it was typed.
  EXPECT_EQ(group("My sounds"), (Ids{"sound:my-late-night-1"}));
  EXPECT_EQ(find_tray_entry(fake, "sound:my-late-night-1")->text, "Late & night_1");
  // Listed by name and not in the order stored: Box Jade was stored first.
  EXPECT_EQ(group("Imported"), (Ids{"sound:pack-alps", "sound:pack-box-jade"}));
  EXPECT_EQ(marked(), (Ids{"sound:pack-box-jade"}));
}

TEST_F(TraySounds, TheMarkFollowsTheSelectionFromThePageAndFromAnEditOnDisk) {
  build();
  ASSERT_TRUE(call("set_settings", {{"patch", {{"sound", "mx-blue"}}}}));
  EXPECT_EQ(marked(), (Ids{"sound:mx-blue"}));
  write_text(shared->settings.path, R"({"sound":"typewriter","volume":30})");
  // Stands in for the file watch: writing the file changes nothing until this is called.
  settings_file_changed(shell, *shared);
  EXPECT_EQ(marked(), (Ids{"sound:typewriter"}));
  // An edit naming no sound there is reads as the default.
  write_text(shared->settings.path, R"({"sound":"no-such-sound","volume":30})");
  settings_file_changed(shell, *shared);
  EXPECT_EQ(marked(), (Ids{"sound:cream"}));

  // Other settings leave the sound entries alone; nothing is rebuilt.
  fake.checks.clear();
  ASSERT_TRUE(call("set_settings", {{"patch", {{"volume", 55}}}}));
  for (const auto& [id, checked] : fake.checks) EXPECT_FALSE(id.starts_with("sound:")) << id;
  // Never cleared in this test, so it also proves that the selection changes above only moved the
  // mark.
  EXPECT_TRUE(fake.submenus_replaced.empty());
}

TEST_F(TraySounds, TheUsersSoundsComeAndGoAndTheMarkFallsBackWithADeletedSelection) {
  build();
  // The answer is the stored entry with its new id. Saving it again under that id, as below,
  // replaces the sound instead of adding another.
  const json saved = json::parse(*call("save_user_sound", {{"sound", user_sound_entry("Soft red")}}));
  EXPECT_EQ(group("My sounds"), (Ids{"sound:my-soft-red"}));
  handle_tray_menu(shell, *shared, "sound:my-soft-red");
  EXPECT_EQ(read_current(shared->settings).sound, "my-soft-red");
  EXPECT_EQ(marked(), (Ids{"sound:my-soft-red"}));

  json renamed = saved;
  renamed["name"] = "Softer red";
  ASSERT_TRUE(call("save_user_sound", {{"sound", renamed}}));
  // The id stays as it was although the name has changed, so the selection and its mark still
  // hold.
  EXPECT_EQ(find_tray_entry(fake, "sound:my-soft-red")->text, "Softer red");
  EXPECT_EQ(marked(), (Ids{"sound:my-soft-red"}));

  ASSERT_TRUE(call("delete_user_sound", {{"id", "my-soft-red"}}));
  // The deleted sound was the last of its group, and an empty group disappears with its title.
  EXPECT_EQ(groups(), (Ids{"Mechanical switches", "Originals"}));
  EXPECT_EQ(marked(), (Ids{"sound:cream"}));

  // A share file's text brought in from the page.
  ASSERT_TRUE(call("import_sound", {{"text", json::parse(*call("export_sound_text", {{"id", "mx-red"}}))}}));
  // The group went away with the deleted sound, so this one entry is the imported copy of the
  // built-in sound.
  EXPECT_EQ(group("My sounds").size(), 1u);
}

TEST_F(TraySounds, PacksComeAndGoAndTheMarkFallsBackWithARemovedSelection) {
  build();
  ASSERT_TRUE(store_pack(shared->packs.folder, tone_pack("Box Jade")));
  // The store and the menu are not linked: the pack shows up only when packs_changed makes the
  // resident scan the folder.
  EXPECT_EQ(groups().size(), 2u);  // not heard of yet
  ASSERT_TRUE(call("packs_changed"));
  EXPECT_EQ(group("Imported"), (Ids{"sound:pack-box-jade"}));
  EXPECT_EQ(find_tray_entry(fake, "sound:pack-box-jade")->text, "Box Jade");
  handle_tray_menu(shell, *shared, "sound:pack-box-jade");
  EXPECT_EQ(marked(), (Ids{"sound:pack-box-jade"}));

  ASSERT_TRUE(call("remove_pack", {{"id", "pack-box-jade"}}));
  EXPECT_EQ(group("Imported"), Ids{});
  EXPECT_EQ(marked(), (Ids{"sound:cream"}));
}

TEST_F(TraySounds, ChoosingAnEntrySelectsTheSoundSavesItAndTellsThePage) {
  build();
  handle_tray_menu(shell, *shared, "sound:mx-brown");
  EXPECT_EQ(read_current(shared->settings).sound, "mx-brown");
  EXPECT_EQ(json::parse(read_text(shared->settings.path))["sound"], "mx-brown");
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "settings");
  EXPECT_EQ(json::parse(fake.emitted[0].payload)["sound"], "mx-brown");
  EXPECT_EQ(marked(), (Ids{"sound:mx-brown"}));
  // The whole record in order: the tray's "sounds" check is set again with the change, then the
  // old mark is cleared and the new one set. Clearing matters, since a radio entry's mark is not
  // taken away by marking another.
  EXPECT_EQ(fake.checks, (std::vector<std::pair<std::string, bool>>{
                             {"sounds", true}, {"sound:cream", false}, {"sound:mx-brown", true}}));
}

TEST_F(TraySounds, StaleOrMalformedEntriesAndTheSelectedOneChangeNothing) {
  ASSERT_TRUE(save_user_sound(shared->sounds, user_sound_entry("Gone soon")));
  build();
  // Deletes from the store directly and not through the command, which would have updated the
  // menu. The entry is therefore stale when it is chosen.
  ASSERT_TRUE(delete_user_sound(shared->sounds, "my-gone-soon"));  // the menu still shows it
  // A deleted sound, a pack that never was, an empty id, a path, two with the wrong case, and the
  // sound already selected. The last is valid but must not count as a change.
  for (const char* id : {"sound:my-gone-soon", "sound:pack-never", "sound:", "sound:../settings", "sound:CREAM",
                         "Sound:mx-red", "sound:cream"}) {
    handle_tray_menu(shell, *shared, id);
    EXPECT_EQ(read_current(shared->settings).sound, "cream") << id;
  }
  // Not even the selected sound causes a save, so the settings file is never created.
  EXPECT_FALSE(std::filesystem::exists(shared->settings.path));
  EXPECT_TRUE(fake.emitted.empty());
  EXPECT_TRUE(fake.checks.empty());
  EXPECT_TRUE(fake.exits.empty());
  EXPECT_TRUE(fake.window_calls.empty());
}

TEST_F(TraySounds, AFailedSaveReportsAppErrorAndLeavesTheMark) {
  build();
  // A file where a folder is needed: the settings folder cannot be created beneath it, so the save
  // fails.
  write_text(folder.path / "blocker", "");
  shared->settings.path = folder.path / "blocker" / "sub" / "settings.json";
  handle_tray_menu(shell, *shared, "sound:mx-red");
  // The new selection is dropped when it cannot be saved, so memory, file and menu do not drift
  // apart.
  EXPECT_EQ(read_current(shared->settings).sound, "cream");
  ASSERT_EQ(events("app-error"), 1u);
  // The first event is the error itself, carrying the system's own text; no "settings" event comes
  // before it.
  EXPECT_EQ(json::parse(fake.emitted[0].payload), os_error_text(OS_CODES.folder_under_a_file));
  EXPECT_EQ(marked(), (Ids{"sound:cream"}));
  EXPECT_TRUE(fake.checks.empty());
}
