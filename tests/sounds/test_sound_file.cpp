// The share file: what it reads, and one plain line for everything it refuses.

#include <gtest/gtest.h>

#include "sounds/recipe_json.h"
#include "sounds/sound_file.h"

using nlohmann::json;

// The id my-soft goes in and comes back empty, while name, base and recipe survive.
TEST(SoundFile, ASharedSoundReadsBackWithoutItsId) {
  const UserSound sound{"my-soft", "Soft one", "thock", *built_in_recipe("thock")};
  const auto read = parse_sound_file(sound_file_text(sound));
  ASSERT_TRUE(read) << read.error;
  EXPECT_EQ(read->id, "");
  EXPECT_EQ(read->name, "Soft one");
  EXPECT_EQ(read->base, "thock");
  EXPECT_EQ(read->recipe, sound.recipe);
}

TEST(SoundFile, RefusesWhatIsNotOne) {
  // Starts from a valid file and spoils one member per copy, so each refusal has a single cause.
  json good = json::parse(sound_file_text({"", "X", "mx-red", *built_in_recipe("mx-red")}));
  json other_format = good;
  other_format["format"] = "keyboard-pack";
  json version_two = good;
  version_two["version"] = 2;
  json no_version = good;
  no_version.erase("version");
  json no_recipe = good;
  no_recipe.erase("profile");
  // The text of 64 * 1024 + 1 spaces is 65537 bytes, one over the limit. It is no JSON either, so
  // getting the size message shows that the size is checked before parsing. The hundred open
  // brackets must end in a plain refusal too.
  const struct {
    std::string text, error;
  } cases[] = {
      {"", "This is not a Plinkmoor sound file."},
      {"[1,2]", "This is not a Plinkmoor sound file."},
      {"{\"format\":", "This is not a Plinkmoor sound file."},
      {other_format.dump(), "This is not a Plinkmoor sound file."},
      {version_two.dump(), "This sound file has version 2; this Plinkmoor reads version 1."},
      {no_version.dump(), "This sound file has no version; this Plinkmoor reads version 1."},
      {no_recipe.dump(), "This sound file cannot be read: it has no recipe (a \"profile\" or \"formula\" object)."},
      {std::string(64 * 1024 + 1, ' '), "This file is larger than 64 KiB, too large for a Plinkmoor sound."},
      {std::string(100, '['), "This is not a Plinkmoor sound file."},
  };
  for (const auto& c : cases) {
    const auto read = parse_sound_file(c.text);
    // Shows only the first 60 characters, or the oversized case would flood the output.
    EXPECT_FALSE(read) << c.text.substr(0, 60);
    EXPECT_EQ(read.error, c.error) << c.text.substr(0, 60);
  }
}
