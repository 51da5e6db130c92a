// config.json as packs write it, and the sentences for those it refuses.

#include <gtest/gtest.h>

#include <string>

#include "packs/pack_config.h"

namespace {

// Points into config.defines, so the result is valid only while that config lives. The press and
// release of one key are separate entries, told apart by the flag; nullptr means there is no such
// entry.
const PackDefine* find(const PackConfig& config, long number, bool release = false) {
  for (const PackDefine& define : config.defines)
    if (define.number == number && define.release == release) return &define;
  return nullptr;
}

TEST(PackConfig, ReadsASinglePackWithReleasesAndNulls) {
  const auto config = parse_pack_config(R"({"id":"x","name":"Cream","key_define_type":"single",
      "includes_numpad":false,"sound":"sound.ogg","soundup":"up.ogg",
      "defines":{"1":[2894,226],"30":["100","50.5"],"30-up":[400,30],"31":null}})");
  ASSERT_TRUE(config) << config.error;
  EXPECT_EQ(config->name, "Cream");
  EXPECT_EQ(config->type, PackDefineType::single);
  EXPECT_EQ(config->sound, "sound.ogg");
  EXPECT_EQ(config->sound_up, "up.ogg");
  // These are 1, 30, 30-up and 31: the null entry counts as a definition too, with no sound and,
  // as checked below, no problem.
  ASSERT_EQ(config->defines.size(), 4u);
  const PackRange escape = std::get<PackRange>(find(*config, 1)->sound);
  EXPECT_EQ(escape.start_ms, 2894);
  EXPECT_EQ(escape.length_ms, 226);
  // The range was written as strings, "100" and "50.5", and still reads as numbers, fraction
  // included.
  EXPECT_EQ(std::get<PackRange>(find(*config, 30)->sound).length_ms, 50.5);
  EXPECT_EQ(std::get<PackRange>(find(*config, 30, true)->sound).start_ms, 400);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(find(*config, 31)->sound));
  EXPECT_TRUE(find(*config, 31)->problem.empty());
}

TEST(PackConfig, ReadsAMultiPackAndNamesItsUnreadableEntries) {
  // The byte order mark stands in a literal of its own because escapes are not processed inside a
  // raw string; the parser has to accept it before the JSON.
  const auto config = parse_pack_config(
      "\xEF\xBB\xBF"
      R"({"name":"M","key_define_type":"multi",
      "defines":{"30":"a.wav","30-up":"a-up.wav","31":[0,10],"32":"","key":"x.wav","-5":"y.wav"}})");
  ASSERT_TRUE(config) << config.error;
  EXPECT_EQ(std::get<std::string>(find(*config, 30)->sound), "a.wav");
  EXPECT_EQ(std::get<std::string>(find(*config, 30, true)->sound), "a-up.wav");
  // A list of times belongs to a single pack, so in a multi pack the entry is kept and carries a
  // problem.
  EXPECT_FALSE(find(*config, 31)->problem.empty());
  EXPECT_FALSE(find(*config, 32)->problem.empty());
  // Names that are not key numbers are listed here in quotes; "-5" comes first although the config
  // has "key" before it.
  EXPECT_EQ(config->unreadable_entries, (std::vector<std::string>{"\"-5\"", "\"key\""}));
}

TEST(PackConfig, ABadRangeIsTheKeysProblemNotThePacks) {
  // In turn: a start without a length, a negative start, a zero length, a file name where a range
  // belongs, a word for a number and a boolean for a number.
  const auto config = parse_pack_config(R"({"key_define_type":"single","sound":"s.wav",
      "defines":{"1":[10],"2":[-5,10],"3":[5,0],"4":"a.wav","5":["x",3],"6":[true,3]}})");
  ASSERT_TRUE(config) << config.error;
  for (long number = 1; number <= 6; ++number) {
    SCOPED_TRACE(number);
    const PackDefine* define = find(*config, number);
    ASSERT_NE(define, nullptr);
    EXPECT_FALSE(define->problem.empty());
  }
}

struct Refusal {
  const char* what;
  std::string text;
  const char* sentence;
};

TEST(PackConfig, RefusesWithOnePlainSentence) {
  // 40 nested arrays pass the 32 levels by themselves, and their brackets balance, so depth is the
  // only thing wrong.
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  // The padding alone is exactly 1 MiB, so the JSON around it takes the text over the limit; apart
  // from its size the config is valid.
  const std::string large =
      R"({"key_define_type":"multi","defines":{},"pad":")" + std::string(1024 * 1024, 'x') + "\"}";
  const Refusal refusals[] = {
      {"not JSON", "{\"key_define_type\":", "The pack's config.json is not valid JSON."},
      {"empty", "", "The pack's config.json is not valid JSON."},
      {"an array", "[1,2]", "The pack's config.json is not a JSON object."},
      {"nested too deep", R"({"key_define_type":"multi","defines":{},"x":)" + deep + "}",
       "The pack's config.json is nested deeper than 32 levels."},
      {"over 1 MiB", large, "The pack's config.json is larger than 1 MiB."},
      {"no type", R"({"sound":"a.wav","defines":{}})",
       "The pack's config.json does not say whether its keys share one sound file (\"single\") or have their own "
       "(\"multi\")."},
      {"unknown type", R"({"key_define_type":"many","defines":{}})",
       "The pack's config.json does not say whether its keys share one sound file (\"single\") or have their own "
       "(\"multi\")."},
      {"single without its sound", R"({"key_define_type":"single","defines":{"1":[0,10]}})",
       "The pack's config.json does not name its sound file."},
      {"no defines", R"({"key_define_type":"multi"})", "The pack's config.json has no key definitions."},
      {"defines not an object", R"({"key_define_type":"multi","defines":["a.wav"]})",
       "The pack's config.json has no key definitions."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const auto config = parse_pack_config(refusal.text);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error, refusal.sentence);
  }
}

}  // namespace
