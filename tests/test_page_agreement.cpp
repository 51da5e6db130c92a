// The page and the native half each keep the catalogue's sound ids, the
// default settings and the key-kind rule. This reads the page's own tables
// through Node and shows the native ones agree.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "keyboard/key_codes.h"
#include "settings/settings.h"

using nlohmann::json;

namespace {

// Every code the native scan-code table names.
std::set<std::string> native_codes() {
  std::set<std::string> codes;
  for (std::uint32_t scan = 0; scan < 0x100; ++scan)
    for (const bool extended : {false, true})
      if (const auto name = code_name(scan, extended)) codes.emplace(*name);
  return codes;
}

// The page's tables, asking also for the kinds of `codes`.
json page_tables(const std::set<std::string>& codes) {
  std::string command = std::string(PLINKMOOR_NODE) + " " + PLINKMOOR_SOURCE_DIR + "/tests/page/page-tables.mjs";
  for (const auto& code : codes) command += " " + code;  // W3C codes are plain words
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return nullptr;
  std::string out;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) out.append(chunk, n);
  return json::parse(out, nullptr, /*allow_exceptions=*/false);
}

class PageAgreement : public ::testing::Test {
 protected:
  static inline std::set<std::string> codes;
  static inline json page;
  static void SetUpTestSuite() {
    codes = native_codes();
    page = page_tables(codes);
  }
  void SetUp() override { ASSERT_TRUE(page.is_object()) << "the page's tables could not be read through Node"; }
};

}  // namespace

TEST_F(PageAgreement, SoundIdsInCatalogueOrder) {
  std::vector<std::string> native(SOUND_IDS.begin(), SOUND_IDS.end());
  EXPECT_EQ(page["soundIds"].get<std::vector<std::string>>(), native);
}

TEST_F(PageAgreement, DefaultSettings) {
  // Numbers compare by value: the page's 45 is the native 45.0.
  EXPECT_EQ(page["defaults"], settings_to_json(Settings{}));
  EXPECT_EQ(normalize_settings(page["defaults"]), Settings{});
}

TEST_F(PageAgreement, KeyKindOfEveryNamedCode) {
  ASSERT_GT(codes.size(), 80u);
  for (const auto& code : codes) EXPECT_EQ(page["keyKinds"][code], key_kind_name(key_kind(code))) << code;
}

TEST_F(PageAgreement, EveryKeyOfThePagesKeyboardHasANativeName) {
  for (const auto& code : page["keyboardCodes"]) {
    // Fn is handled inside the keyboard and never reaches the OS; the view shows it as a keycap only.
    if (code == "Fn") continue;
    EXPECT_TRUE(codes.contains(code.get<std::string>())) << code;
  }
}
