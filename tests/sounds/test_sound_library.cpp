// The sounds file on disk: saved whole after each change; a file that did not
// read, or lost entries, is kept aside before it is replaced, never over an
// earlier kept copy.

#include <gtest/gtest.h>

#include <filesystem>

#include "sounds/recipe_json.h"
#include "sounds/sound_library.h"
#include "support/temp_folder.h"

using nlohmann::json;

namespace {

// Builds a sound without an id, which makes a save add it as new. The recipe's member is merged in
// beside name and base; base must name a built-in sound, since its recipe is dereferenced
// unchecked.
json entry(std::string name, std::string base = "mx-red") {
  json e = {{"name", name}, {"base", base}};
  e.update(recipe_to_json(*built_in_recipe(base)));
  return e;
}

// Each test gets its own folder, and no sounds file exists in it until the test writes or saves
// one.
struct Library : ::testing::Test {
  TempFolder folder;
  SoundLibrary library;
  Library() { library.path = folder.path / "sounds.json"; }
};

}  // namespace

TEST_F(Library, AMissingFileIsAnEmptyListAndNoLine) {
  EXPECT_TRUE(load_library(library).empty());
  EXPECT_TRUE(list_user_sounds(library).empty());
  EXPECT_FALSE(std::filesystem::exists(library.path));
}

TEST_F(Library, SavingAddsReplacesAndDeletesThroughTheFile) {
  const auto first = save_user_sound(library, entry("Soft red"));
  ASSERT_TRUE(first) << first.error;
  EXPECT_EQ(first->id, "my-soft-red");
  const auto second = save_user_sound(library, entry("Soft red", "cream"));
  ASSERT_TRUE(second);
  // The same name again gets the next free id instead of replacing the first sound.
  EXPECT_EQ(second->id, "my-soft-red-2");
  // A known id is replaced in place, its id kept though renamed.
  json renamed = entry("Softer", "thock");
  renamed["id"] = "my-soft-red";
  const auto replaced = save_user_sound(library, renamed);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->id, "my-soft-red");

  // A second library on the same path knows only what the file holds, so this proves that the
  // saves reached the disk.
  SoundLibrary again{library.path};
  EXPECT_TRUE(load_library(again).empty());
  const auto sounds = list_user_sounds(again);
  ASSERT_EQ(sounds.size(), 2u);
  // Still first of two: the replacement kept its place as well as its id.
  EXPECT_EQ(sounds[0].name, "Softer");
  EXPECT_EQ(sounds[0].base, "thock");
  EXPECT_EQ(sounds[1].recipe.kind, synth::RecipeKind::formula);

  ASSERT_TRUE(delete_user_sound(library, "my-soft-red"));
  // The sound is gone by now, so deleting it again fails; "cream" is a built-in sound and not in
  // the user's list.
  EXPECT_FALSE(delete_user_sound(library, "my-soft-red"));
  EXPECT_FALSE(delete_user_sound(library, "cream"));
  SoundLibrary third{library.path};
  load_library(third);
  ASSERT_EQ(list_user_sounds(third).size(), 1u);
  EXPECT_EQ(list_user_sounds(third)[0].id, "my-soft-red-2");
}

TEST_F(Library, RefusalsChangeNothing) {
  // S0 to S31 fill all 32 places, so the next new sound is refused.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(save_user_sound(library, entry("S" + std::to_string(i))));
  const std::string full = read_text(library.path);
  const auto refused = save_user_sound(library, entry("One more"));
  EXPECT_EQ(refused.error, library_full_text());
  json nameless = entry("  ");
  // The library is still full, yet the error speaks of the name: the entry is checked before the
  // room for it.
  EXPECT_NE(save_user_sound(library, nameless).error.find("its name is empty"), std::string::npos);
  EXPECT_NE(save_user_sound(library, json{{"name", "x"}}).error.find("no recipe"), std::string::npos);
  EXPECT_EQ(read_text(library.path), full);
  EXPECT_EQ(list_user_sounds(library).size(), 32u);
}

TEST_F(Library, AFileThatDidNotReadIsKeptAsideAndNeverWrittenOver) {
  write_text(library.path, "{not json");
  // Takes the first name for a kept copy, so the broken file has to go to "sounds.json.bad.2".
  write_text(folder.path / "sounds.json.bad", "an earlier kept copy");
  const auto lines = load_library(library);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("sounds.json is not a sounds file"), std::string::npos) << lines[0];
  EXPECT_TRUE(list_user_sounds(library).empty());
  EXPECT_EQ(read_text(library.path), "{not json");  // loading writes nothing

  ASSERT_TRUE(save_user_sound(library, entry("Fresh")));
  EXPECT_EQ(read_text(folder.path / "sounds.json.bad"), "an earlier kept copy");
  EXPECT_EQ(read_text(folder.path / "sounds.json.bad.2"), "{not json");
  // Kept once: the next save replaces only the file itself.
  ASSERT_TRUE(save_user_sound(library, entry("Fresher")));
  EXPECT_FALSE(std::filesystem::exists(folder.path / "sounds.json.bad.3"));
}

TEST_F(Library, EntriesDroppedOnLoadAreKeptAsideBeforeTheSave) {
  json good = entry("Good");
  good["id"] = "my-good";
  // The second entry, 42, is no object and is dropped on load. Notes count from 1, hence "sound
  // 2".
  const std::string text = json{{"version", 1}, {"sounds", {good, 42}}}.dump();
  write_text(library.path, text);
  const auto lines = load_library(library);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "sounds.json: sound 2 was dropped: it is not a JSON object");
  // Deleting rewrites the file just as saving does, so it must set the old text aside first, or
  // the dropped entry would be lost.
  ASSERT_TRUE(delete_user_sound(library, "my-good"));
  EXPECT_EQ(read_text(folder.path / "sounds.json.bad"), text);
}

TEST_F(Library, AFolderInThePlaceIsRefusedAndLeftAlone) {
  std::filesystem::create_directories(library.path);
  // A folder cannot be read as a file, which gives one line; the save then fails instead of
  // replacing it, and the sound does not stay in the list.
  EXPECT_EQ(load_library(library).size(), 1u);
  EXPECT_FALSE(save_user_sound(library, entry("Lost?")));
  EXPECT_TRUE(std::filesystem::is_directory(library.path));
  EXPECT_TRUE(list_user_sounds(library).empty());
}
