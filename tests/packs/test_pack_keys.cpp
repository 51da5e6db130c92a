// The community packs' key numbers, each against the W3C name Plinkmoor's
// own key vocabulary gives its scan code.

#include <gtest/gtest.h>

#include <string>

#include "keyboard/key_codes.h"
#include "packs/pack_keys.h"

namespace {

struct Case {
  // Often a scan code in the low byte with a prefix above it: 71 (0x47) is Numpad7, while 3655
  // (0x0E47) and 60999 (0xEE47) are both Home. It is no general rule: 3654 is 0x0E46 and names
  // IntlBackslash, but 70 (0x46) is ScrollLock.
  long number;
  const char* code;
};

// From the packs' editor's key list, libuiohook's key codes and published packs.
constexpr Case CASES[] = {
    {1, "Escape"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {87, "F11"},
    {88, "F12"},
    {41, "Backquote"},
    {2, "Digit1"},
    {3, "Digit2"},
    {4, "Digit3"},
    {5, "Digit4"},
    {6, "Digit5"},
    {7, "Digit6"},
    {8, "Digit7"},
    {9, "Digit8"},
    {10, "Digit9"},
    {11, "Digit0"},
    {12, "Minus"},
    {13, "Equal"},
    {14, "Backspace"},
    {15, "Tab"},
    {58, "CapsLock"},
    {30, "KeyA"},
    {48, "KeyB"},
    {46, "KeyC"},
    {32, "KeyD"},
    {18, "KeyE"},
    {33, "KeyF"},
    {34, "KeyG"},
    {35, "KeyH"},
    {23, "KeyI"},
    {36, "KeyJ"},
    {37, "KeyK"},
    {38, "KeyL"},
    {50, "KeyM"},
    {49, "KeyN"},
    {24, "KeyO"},
    {25, "KeyP"},
    {16, "KeyQ"},
    {19, "KeyR"},
    {31, "KeyS"},
    {20, "KeyT"},
    {22, "KeyU"},
    {47, "KeyV"},
    {17, "KeyW"},
    {45, "KeyX"},
    {21, "KeyY"},
    {44, "KeyZ"},
    {26, "BracketLeft"},
    {27, "BracketRight"},
    {43, "Backslash"},
    {39, "Semicolon"},
    {40, "Quote"},
    {28, "Enter"},
    {51, "Comma"},
    {52, "Period"},
    {53, "Slash"},
    {57, "Space"},
    {3639, "PrintScreen"},
    {70, "ScrollLock"},
    {3653, "Pause"},
    {3666, "Insert"},
    {3667, "Delete"},
    {3655, "Home"},
    {3663, "End"},
    {3657, "PageUp"},
    {3665, "PageDown"},
    {57416, "ArrowUp"},
    {57419, "ArrowLeft"},
    {57421, "ArrowRight"},
    {57424, "ArrowDown"},
    {42, "ShiftLeft"},
    {54, "ShiftRight"},
    {29, "ControlLeft"},
    {3613, "ControlRight"},
    {56, "AltLeft"},
    {3640, "AltRight"},
    {3675, "MetaLeft"},
    {3676, "MetaRight"},
    {3677, "ContextMenu"},
    {69, "NumLock"},
    {3637, "NumpadDivide"},
    {55, "NumpadMultiply"},
    {74, "NumpadSubtract"},
    {78, "NumpadAdd"},
    {3612, "NumpadEnter"},
    {83, "NumpadDecimal"},
    {79, "Numpad1"},
    {80, "Numpad2"},
    {81, "Numpad3"},
    {75, "Numpad4"},
    {76, "Numpad5"},
    {77, "Numpad6"},
    {71, "Numpad7"},
    {72, "Numpad8"},
    {73, "Numpad9"},
    {82, "Numpad0"},
    // The Windows numbers of the navigation keys: the same keys.
    {61010, "Insert"},
    {61011, "Delete"},
    {60999, "Home"},
    {61007, "End"},
    {61001, "PageUp"},
    {61009, "PageDown"},
    {61000, "ArrowUp"},
    {61003, "ArrowLeft"},
    {61005, "ArrowRight"},
    {61008, "ArrowDown"},
    {3638, "ShiftRight"},
    // uiohook's other keys.
    {3654, "IntlBackslash"},
    {112, "KanaMode"},
    {115, "IntlRo"},
    {121, "Convert"},
    {123, "NonConvert"},
    {125, "IntlYen"},
};

// Goes from number to scan code and extended flag, then to the name, so a wrong flag shows up as a
// different key: 28 must give Enter and 3612 NumpadEnter.
TEST(PackKeys, EveryNumberIsTheKeyItsListNames) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.number);
    const auto key = key_of_pack_number(c.number);
    ASSERT_TRUE(key.has_value());
    // A number by itself always means the press; releases are written in a pack with "-up" after
    // the number.
    EXPECT_FALSE(key->up);
    const auto name = code_name(key->scan_code, key->extended);
    ASSERT_TRUE(name.has_value());
    // Made a std::string so that the text is compared and not the pointers.
    EXPECT_EQ(std::string(*name), c.code);
  }
}

TEST(PackKeys, TheWindowsNumbersAreSecondNumbers) {
  // These give way when a pack also has the key's first number, as 61010 does to 3666 for Insert.
  for (long number : {61010L, 61011L, 60999L, 61007L, 61001L, 61009L, 61000L, 61003L, 61005L, 61008L, 3638L})
    EXPECT_TRUE(is_second_pack_number(number)) << number;
  // The size of a number does not decide it: 57416 is the first number of ArrowUp. Likewise 54 is
  // first for ShiftRight and 3638 second.
  for (long number : {3666L, 57416L, 30L, 82L, 54L}) EXPECT_FALSE(is_second_pack_number(number)) << number;
}

// F13 to F15 (91 to 93) and the pad's "=" (3597) have no scan code Plinkmoor names.
TEST(PackKeys, NumbersOfNoKeyHaveNone) {
  // 0x5B is 91 again, written as a scan code: MetaLeft is 3675 (0x0E5B), and its low byte alone
  // must not find it. Zero, a negative number and one too big for 16 bits must also give nothing,
  // not a wrapped or cut-down match.
  for (long number : {0L, -1L, 84L, 86L, 91L, 92L, 93L, 3597L, 0x5BL, 99999L, 57378L})
    EXPECT_FALSE(key_of_pack_number(number).has_value()) << number;
}

}  // namespace
