// A user's sounds as the file holds them: every way an entry can be wrong is
// mended or dropped with a line that says so, never the whole list.

#include <gtest/gtest.h>

#include "sounds/recipe_json.h"
#include "sounds/user_sounds.h"

using nlohmann::json;

namespace {

// A complete entry that needs no mending, so a test can damage one member and know what caused a
// note.
json red_entry(std::string id = "my-red", std::string name = "Red") {
  json entry = {{"id", id}, {"name", name}, {"base", "mx-red"}};
  entry.update(recipe_to_json(*built_in_recipe("mx-red")));
  return entry;
}

// Finds text anywhere in a note. A search for "sound 1 " therefore needs its last space, or "sound
// 10" would match as well.
bool any_note_has(const std::vector<std::string>& notes, std::string_view text) {
  for (const auto& note : notes)
    if (note.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(UserSoundIds, NamesBecomeUniqueSlugs) {
  std::vector<UserSound> taken;
  // Letters become lower case, each run of other characters becomes one dash, and dashes at the
  // ends go. Bytes outside ASCII count as other characters: "Über käse" loses its first letter and
  // gives my-ber-k-se. With nothing left, the id is my-sound.
  const struct {
    std::string_view name, id;
  } cases[] = {
      {"Soft Red", "my-soft-red"},
      {"  Thock!! 2000 ", "my-thock-2000"},
      {"Über käse", "my-ber-k-se"},
      {"???", "my-sound"},
      {"", "my-sound"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_user_id(c.name, taken), c.id) << c.name;
    EXPECT_TRUE(is_user_id(c.id)) << c.id;
  }
  taken.push_back({"my-soft-red", "Soft red", "mx-red", {}});
  EXPECT_EQ(make_user_id("soft red", taken), "my-soft-red-2");
  taken.push_back({"my-soft-red-2", "Soft red", "mx-red", {}});
  EXPECT_EQ(make_user_id("SOFT RED", taken), "my-soft-red-3");
  const std::string long_id = make_user_id(std::string(100, 'a'), {});
  // The prefix "my-" takes 3 characters, and the 100 letters are cut to 40.
  EXPECT_EQ(long_id.size(), 3u + 40u);
  EXPECT_TRUE(is_user_id(long_id));
  // In turn: no prefix, nothing after it, a double dash, a dash at the end, a capital, a space,
  // and no prefix again.
  for (const std::string_view bad : {"mx-red", "my-", "my--a", "my-a-", "my-A", "my-a b", "cream"})
    EXPECT_FALSE(is_user_id(bad)) << bad;
}

TEST(UserSoundIds, NamesAreCleanedAndCut) {
  EXPECT_EQ(clean_name("  Soft \t\n red  "), "Soft red");
  // Control characters are removed, not turned into spaces. The literal is split because b is a
  // hex digit, and the escape before it would otherwise swallow it.
  EXPECT_EQ(clean_name("a\x01\x7f"
                       "b"),
            "ab");
  EXPECT_EQ(clean_name("   "), "");
  EXPECT_EQ(clean_name(std::string(80, 'x')).size(), USER_NAME_LIMIT);
  // Cut by characters, never inside one.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "é";
  // Each é is two bytes in UTF-8, so a name cut to the limit in characters has twice that many
  // bytes.
  EXPECT_EQ(clean_name(accents).size(), USER_NAME_LIMIT * 2);
}

TEST(UserSoundsFile, EachEntryIsMendedOrDroppedAndSaid) {
  json clamped = red_entry("my-loud", "Loud");
  clamped["profile"]["body"]["freq"] = 99999;
  json missing = red_entry("my-gap", "Gap");
  missing["profile"]["tick"].erase("q");
  json unknown = red_entry("my-extra", "Extra");
  unknown["profile"]["sparkle"] = 3;
  unknown["colour"] = "red";
  json mistyped = red_entry("my-typed", "Typed");
  mistyped["profile"]["body"]["wave"] = "square";
  mistyped["profile"]["up"] = "loud";
  json no_recipe = {{"id", "my-empty"}, {"name", "Empty"}, {"base", "mx-red"}};
  json no_name = red_entry("my-nameless", "x");
  no_name.erase("name");
  json bad_id = red_entry("mx-red", "Impostor");
  json unknown_base = red_entry("my-based", "Based");
  unknown_base["base"] = "nowhere";
  // Notes number the entries by their place here, from 1. Of the eleven, numbers 6, 7 and 8 are
  // dropped and eight stay, so places in read.sounds shift after the fifth.
  const json file = {{"version", 1},
                     {"sounds",
                      {red_entry(), clamped, missing, unknown, mistyped, no_recipe, 7, no_name, bad_id,
                       red_entry("my-red", "Red again"), unknown_base}}};
  const UserSoundsRead read = normalize_user_sounds(file);
  std::vector<std::string> ids;
  for (const auto& s : read.sounds) ids.push_back(s.id);
  // The last three show new ids and a kept one: "mx-red" is not a user's id and "my-red" is taken,
  // so both are remade from the names, while my-based stays.
  EXPECT_EQ(ids, (std::vector<std::string>{"my-red", "my-loud", "my-gap", "my-extra", "my-typed", "my-impostor",
                                           "my-red-again", "my-based"}));
  EXPECT_TRUE(read.dropped);
  const auto& body_freq =
      read.sounds[1].recipe.numbers[*synth::limit_index(synth::RecipeKind::switch_profile, "body.freq")];
  EXPECT_EQ(body_freq, 2000);
  EXPECT_TRUE(any_note_has(read.notes, "body.freq 99999 was out of range; held to 2000"));
  EXPECT_TRUE(any_note_has(read.notes, "tick.q was missing"));
  EXPECT_EQ(read.sounds[2].recipe, *built_in_recipe("mx-red"));  // the gap took the base's value
  EXPECT_EQ(read.sounds[3].recipe, *built_in_recipe("mx-red"));  // unknown members are not kept
  EXPECT_TRUE(any_note_has(read.notes, "body.wave was not \"sine\" or \"triangle\""));
  EXPECT_TRUE(any_note_has(read.notes, "up was not a number"));
  EXPECT_TRUE(any_note_has(read.notes, "sound 6 was dropped: it has no recipe"));
  EXPECT_TRUE(any_note_has(read.notes, "sound 7 was dropped: it is not a JSON object"));
  EXPECT_TRUE(any_note_has(read.notes, "sound 8 was dropped: it has no name"));
  EXPECT_TRUE(any_note_has(read.notes, "its id \"mx-red\" was not of the form my-name"));
  EXPECT_TRUE(any_note_has(read.notes, "its id \"my-red\" was taken"));
  // An unknown base falls back to mx-red, and the entry itself is kept.
  EXPECT_EQ(read.sounds.back().base, "mx-red");
  EXPECT_TRUE(any_note_has(read.notes, "starting sound \"nowhere\""));
  // Only what was mended is said: the plain entry has no line.
  EXPECT_FALSE(any_note_has(read.notes, "sound 1 "));
}

TEST(UserSoundsFile, TheThirtyThirdSoundIsDropped) {
  json sounds = json::array();
  // Every id and name differs, so only the limit can drop one: my-s32, the thirty-third.
  for (int i = 0; i < 33; ++i) sounds.push_back(red_entry("my-s" + std::to_string(i), "S" + std::to_string(i)));
  const UserSoundsRead read = normalize_user_sounds({{"sounds", sounds}});
  EXPECT_EQ(read.sounds.size(), USER_SOUND_LIMIT);
  EXPECT_TRUE(read.dropped);
  EXPECT_TRUE(any_note_has(read.notes, "sound 33 was dropped: 32 sounds are kept at most"));
}

TEST(UserSoundsFile, WhatIsWrittenReadsBackTheSame) {
  UserSound formula{"my-pop", "Pop", "bubble", *built_in_recipe("bubble")};
  UserSound clicky{"my-spring", "Spring", "spring", *built_in_recipe("spring")};
  const std::vector<UserSound> sounds = {formula, clicky};
  const UserSoundsRead read = normalize_user_sounds(json::parse(serialize_user_sounds(sounds)));
  EXPECT_EQ(read.sounds, sounds);
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(read.notes.empty()) << read.notes.front();
  EXPECT_FALSE(read.dropped);
}
