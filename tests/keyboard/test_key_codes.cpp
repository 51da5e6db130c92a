#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "keyboard/key_codes.h"
#include "keyboard/w3c_key_codes.h"
#include "vocabulary/key_message.h"

namespace {

std::string describe(std::uint32_t scan_code, bool extended) {
  char text[32];
  std::snprintf(text, sizeof text, "%s0x%02X", extended ? "E0 " : "", scan_code);
  return text;
}

}  // namespace

TEST(KeyMessage, PacksIntoOneWordWithEveryOtherBitZero) {
  struct Case {
    KeyMessage message;
    std::uint64_t word;
  };
  const Case cases[] = {
      {{0x00, false, false}, 0},
      {{0x1E, false, false}, 0x1E},
      {{0x1D, true, false}, 0x1'0000'001D},
      {{0x1C, true, true}, 0x101'0000'001C},
      {{0x2A, false, true}, 0x100'0000'002A},
      {{0xFFFF'FFFF, true, true}, 0x101'FFFF'FFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_key_message(c.message), c.word) << std::hex << c.word;
    EXPECT_EQ(unpack_key_message(c.word), c.message) << std::hex << c.word;
  }
}

// Every scan code with and without E0 against the W3C UI Events names of the
// keys of a PC keyboard, keyed by the scan codes Windows reports for them. The
// table names a key whatever its E0 flag unless the two flags are different
// keys, and leaves out a few keys W3C names.
TEST(CodeName, MatchesTheW3cCodesOfThePcKeyboard) {
  // What the table deliberately does differently from W3C.
  std::map<std::uint32_t, std::optional<std::string>> departures = {
      {0xE02A, std::nullopt},  // the fake shift some keyboards send around the arrow keys
  };
  // The media and power keys above the main block exist only with E0; without
  // it some of those scan codes are F13 to F24, which are not named here.
  for (const std::uint32_t scan_code : {0x5E, 0x5F, 0x63, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D})
    departures[scan_code] = std::nullopt;
  int named = 0;
  for (std::uint32_t scan_code = 0; scan_code < 0x200; ++scan_code) {
    for (const bool extended : {false, true}) {
      const std::uint32_t key = scan_code | (extended ? 0xE000 : 0);
      const std::uint32_t other = scan_code | (extended ? 0 : 0xE000);
      std::optional<std::string> expected;
      if (auto own = W3C_PC_KEYS.find(key); own != W3C_PC_KEYS.end())
        expected = own->second;
      else if (auto shared = W3C_PC_KEYS.find(other); shared != W3C_PC_KEYS.end())
        expected = shared->second;
      if (auto departure = departures.find(key); departure != departures.end()) expected = departure->second;

      const auto actual = code_name(scan_code, extended);
      EXPECT_EQ(actual ? std::optional<std::string>(*actual) : std::nullopt, expected) << describe(scan_code, extended);
      named += actual.has_value();
    }
  }
  // 94 scan codes named without E0; 105 with it (not the fake shift, but the
  // twelve media and power keys above the main block).
  EXPECT_EQ(named, 94 + 105);
}

// The ISO key and the Japanese-layout keys type, and sound like any key.
TEST(CodeName, TheIsoAndJapaneseKeysAreOrdinaryKeys) {
  const std::map<std::uint32_t, std::string> cases = {
      {0x56, "IntlBackslash"}, {0x70, "KanaMode"},   {0x73, "IntlRo"},
      {0x79, "Convert"},       {0x7B, "NonConvert"}, {0x7D, "IntlYen"},
  };
  for (const auto& [scan_code, name] : cases) {
    EXPECT_EQ(code_name(scan_code, false), name) << describe(scan_code, false);
    EXPECT_TRUE(is_typing_key(name)) << name;
    EXPECT_EQ(key_kind(name), KeyKind::key) << name;
  }
}

// Media keys arrive as E0 forms of letter-row scan codes: they must not read
// as the letters, and they do not type.
TEST(CodeName, MediaKeysAreNamedAndDoNotType) {
  int media = 0;
  for (const auto& [key, name] : W3C_PC_KEYS) {
    const bool media_key = name.starts_with("Audio") || name.starts_with("Media") || name.starts_with("Browser") ||
                           name.starts_with("Launch") || name == "Eject" || name == "Power" || name == "Sleep" ||
                           name == "WakeUp";
    EXPECT_EQ(is_typing_key(name), !media_key) << name;
    media += media_key;
  }
  EXPECT_EQ(media, 22);
  EXPECT_EQ(code_name(0x30, true), "AudioVolumeUp");
  EXPECT_EQ(code_name(0x30, false), "KeyB");
  EXPECT_EQ(code_name(0x22, true), "MediaPlayPause");
  EXPECT_EQ(code_name(0x22, false), "KeyG");
  EXPECT_TRUE(is_typing_key("Pause"));
  EXPECT_TRUE(is_typing_key("KeyB"));
}

TEST(CodeName, TheExtendedFlagPicksTheKeyWhereTwoShareAScanCode) {
  struct Case {
    std::uint32_t scan_code;
    const char* plain;
    const char* extended;
  };
  const Case cases[] = {
      {0x1C, "Enter", "NumpadEnter"},    {0x1D, "ControlLeft", "ControlRight"},
      {0x35, "Slash", "NumpadDivide"},   {0x37, "NumpadMultiply", "PrintScreen"},
      {0x38, "AltLeft", "AltRight"},     {0x47, "Numpad7", "Home"},
      {0x48, "Numpad8", "ArrowUp"},      {0x49, "Numpad9", "PageUp"},
      {0x4B, "Numpad4", "ArrowLeft"},    {0x4D, "Numpad6", "ArrowRight"},
      {0x4F, "Numpad1", "End"},          {0x50, "Numpad2", "ArrowDown"},
      {0x51, "Numpad3", "PageDown"},     {0x52, "Numpad0", "Insert"},
      {0x53, "NumpadDecimal", "Delete"}, {0x45, "Pause", "NumLock"},
      {0x4C, "Numpad5", "Numpad5"},      {0x1E, "KeyA", "KeyA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_name(c.scan_code, false), c.plain) << describe(c.scan_code, false);
    EXPECT_EQ(code_name(c.scan_code, true), c.extended) << describe(c.scan_code, true);
  }
}

TEST(CodeName, KeysOutsideTheTableHaveNoName) {
  for (const std::uint32_t scan_code :
       {0x00u, 0x54u, 0x55u, 0x59u, 0x5Au, 0x64u, 0x71u, 0x7Eu, 0xFFu, 0x1'0000u, 0xFFFF'FFFFu}) {
    EXPECT_FALSE(code_name(scan_code, false)) << describe(scan_code, false);
    EXPECT_FALSE(code_name(scan_code, true)) << describe(scan_code, true);
  }
}

TEST(KeyKind, SpaceAndTheLargeKeysStandOut) {
  const std::map<std::string, KeyKind> cases = {
      {"Space", KeyKind::space},     {"Enter", KeyKind::large}, {"NumpadEnter", KeyKind::large},
      {"Backspace", KeyKind::large}, {"KeyA", KeyKind::key},    {"ShiftLeft", KeyKind::key},
      {"Tab", KeyKind::key},         {"space", KeyKind::key},   {"", KeyKind::key},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(key_kind(code), kind) << code;
  EXPECT_EQ(key_kind_name(KeyKind::key), "key");
  EXPECT_EQ(key_kind_name(KeyKind::space), "space");
  EXPECT_EQ(key_kind_name(KeyKind::large), "large");
}

// The page names its keys by code; the resident finds the key they stand for.
TEST(CodeName, EveryNameLeadsBackToItsKey) {
  for (std::uint32_t scan_code = 0; scan_code < 0x80; ++scan_code)
    for (const bool extended : {false, true}) {
      const auto name = code_name(scan_code, extended);
      if (!name) continue;
      const auto key = key_of_code(*name);
      ASSERT_TRUE(key) << *name;
      EXPECT_EQ(code_name(key->scan_code, key->extended), name);
      EXPECT_FALSE(key->up);
    }
  EXPECT_EQ(key_of_code("KeyA"), (KeyMessage{0x1E, false, false}));
  EXPECT_EQ(key_of_code("ArrowUp"), (KeyMessage{0x48, true, false}));
  EXPECT_EQ(key_of_code("Numpad8"), (KeyMessage{0x48, false, false}));
  EXPECT_EQ(key_of_code("Escape"), (KeyMessage{0x01, false, false}));
  EXPECT_EQ(key_of_code("keya"), std::nullopt);
  EXPECT_EQ(key_of_code(""), std::nullopt);
}
