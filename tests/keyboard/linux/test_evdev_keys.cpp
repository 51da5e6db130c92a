/*
 * Checks how `pc_scan_code_for_evdev` translates Linux evdev key codes to PC scan codes with their
 * E0 flag. One table of names is followed through both lookups, evdev code to scan code and scan
 * code to name, while a second table pins exact pairs. The other tests cover codes that must stay
 * untranslated and sweep the evdev range for collisions. The lookups take plain numbers, so no
 * input device is involved.
 */
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <map>
#include <string>

#include "keyboard/key_codes.h"
#include "platform/linux/evdev_keys.h"

namespace {

// The W3C UI Events `code` of each key of a PC keyboard, by its evdev code:
// the 104 keys, the ISO key, the Japanese-layout keys and the media, browser,
// launch and power keys.
const std::map<unsigned, std::string> W3C_EVDEV_KEYS = {
    {KEY_ESC, "Escape"},
    {KEY_1, "Digit1"},
    {KEY_2, "Digit2"},
    {KEY_3, "Digit3"},
    {KEY_4, "Digit4"},
    {KEY_5, "Digit5"},
    {KEY_6, "Digit6"},
    {KEY_7, "Digit7"},
    {KEY_8, "Digit8"},
    {KEY_9, "Digit9"},
    {KEY_0, "Digit0"},
    {KEY_MINUS, "Minus"},
    {KEY_EQUAL, "Equal"},
    {KEY_BACKSPACE, "Backspace"},
    {KEY_TAB, "Tab"},
    {KEY_Q, "KeyQ"},
    {KEY_W, "KeyW"},
    {KEY_E, "KeyE"},
    {KEY_R, "KeyR"},
    {KEY_T, "KeyT"},
    {KEY_Y, "KeyY"},
    {KEY_U, "KeyU"},
    {KEY_I, "KeyI"},
    {KEY_O, "KeyO"},
    {KEY_P, "KeyP"},
    {KEY_LEFTBRACE, "BracketLeft"},
    {KEY_RIGHTBRACE, "BracketRight"},
    {KEY_ENTER, "Enter"},
    {KEY_LEFTCTRL, "ControlLeft"},
    {KEY_A, "KeyA"},
    {KEY_S, "KeyS"},
    {KEY_D, "KeyD"},
    {KEY_F, "KeyF"},
    {KEY_G, "KeyG"},
    {KEY_H, "KeyH"},
    {KEY_J, "KeyJ"},
    {KEY_K, "KeyK"},
    {KEY_L, "KeyL"},
    {KEY_SEMICOLON, "Semicolon"},
    {KEY_APOSTROPHE, "Quote"},
    {KEY_GRAVE, "Backquote"},
    {KEY_LEFTSHIFT, "ShiftLeft"},
    {KEY_BACKSLASH, "Backslash"},
    {KEY_Z, "KeyZ"},
    {KEY_X, "KeyX"},
    {KEY_C, "KeyC"},
    {KEY_V, "KeyV"},
    {KEY_B, "KeyB"},
    {KEY_N, "KeyN"},
    {KEY_M, "KeyM"},
    {KEY_COMMA, "Comma"},
    {KEY_DOT, "Period"},
    {KEY_SLASH, "Slash"},
    {KEY_RIGHTSHIFT, "ShiftRight"},
    {KEY_KPASTERISK, "NumpadMultiply"},
    {KEY_LEFTALT, "AltLeft"},
    {KEY_SPACE, "Space"},
    {KEY_CAPSLOCK, "CapsLock"},
    {KEY_F1, "F1"},
    {KEY_F2, "F2"},
    {KEY_F3, "F3"},
    {KEY_F4, "F4"},
    {KEY_F5, "F5"},
    {KEY_F6, "F6"},
    {KEY_F7, "F7"},
    {KEY_F8, "F8"},
    {KEY_F9, "F9"},
    {KEY_F10, "F10"},
    {KEY_NUMLOCK, "NumLock"},
    {KEY_SCROLLLOCK, "ScrollLock"},
    {KEY_KP7, "Numpad7"},
    {KEY_KP8, "Numpad8"},
    {KEY_KP9, "Numpad9"},
    {KEY_KPMINUS, "NumpadSubtract"},
    {KEY_KP4, "Numpad4"},
    {KEY_KP5, "Numpad5"},
    {KEY_KP6, "Numpad6"},
    {KEY_KPPLUS, "NumpadAdd"},
    {KEY_KP1, "Numpad1"},
    {KEY_KP2, "Numpad2"},
    {KEY_KP3, "Numpad3"},
    {KEY_KP0, "Numpad0"},
    {KEY_KPDOT, "NumpadDecimal"},
    {KEY_F11, "F11"},
    {KEY_F12, "F12"},
    {KEY_KPENTER, "NumpadEnter"},
    {KEY_RIGHTCTRL, "ControlRight"},
    {KEY_KPSLASH, "NumpadDivide"},
    {KEY_SYSRQ, "PrintScreen"},
    {KEY_RIGHTALT, "AltRight"},
    {KEY_HOME, "Home"},
    {KEY_UP, "ArrowUp"},
    {KEY_PAGEUP, "PageUp"},
    {KEY_LEFT, "ArrowLeft"},
    {KEY_RIGHT, "ArrowRight"},
    {KEY_END, "End"},
    {KEY_DOWN, "ArrowDown"},
    {KEY_PAGEDOWN, "PageDown"},
    {KEY_INSERT, "Insert"},
    {KEY_DELETE, "Delete"},
    {KEY_LEFTMETA, "MetaLeft"},
    {KEY_RIGHTMETA, "MetaRight"},
    {KEY_COMPOSE, "ContextMenu"},
    {KEY_PAUSE, "Pause"},
    {KEY_102ND, "IntlBackslash"},
    {KEY_KATAKANAHIRAGANA, "KanaMode"},
    {KEY_RO, "IntlRo"},
    {KEY_HENKAN, "Convert"},
    {KEY_MUHENKAN, "NonConvert"},
    {KEY_YEN, "IntlYen"},
    {KEY_MUTE, "AudioVolumeMute"},
    {KEY_VOLUMEDOWN, "AudioVolumeDown"},
    {KEY_VOLUMEUP, "AudioVolumeUp"},
    {KEY_PLAYPAUSE, "MediaPlayPause"},
    {KEY_STOPCD, "MediaStop"},
    {KEY_NEXTSONG, "MediaTrackNext"},
    {KEY_PREVIOUSSONG, "MediaTrackPrevious"},
    {KEY_EJECTCD, "Eject"},
    {KEY_CONFIG, "MediaSelect"},
    {KEY_HOMEPAGE, "BrowserHome"},
    {KEY_SEARCH, "BrowserSearch"},
    {KEY_BOOKMARKS, "BrowserFavorites"},
    {KEY_REFRESH, "BrowserRefresh"},
    {KEY_STOP, "BrowserStop"},
    {KEY_FORWARD, "BrowserForward"},
    {KEY_BACK, "BrowserBack"},
    {KEY_COMPUTER, "LaunchApp1"},
    {KEY_CALC, "LaunchApp2"},
    {KEY_MAIL, "LaunchMail"},
    {KEY_POWER, "Power"},
    {KEY_SLEEP, "Sleep"},
    {KEY_WAKEUP, "WakeUp"},
};

}  // namespace

// Every key of the PC keyboard reaches the same name on Linux as on Windows
// (W3C_PC_KEYS has the Windows side).
TEST(EvdevKeys, EveryPcKeyGetsItsW3cName) {
  // The name is reached in two steps: KEY_RIGHTCTRL gives {0x1D, true}, which `code_name` turns
  // into "ControlRight". With the flag lost it would answer "ControlLeft", so a wrong flag shows
  // here where two keys share a scan code.
  for (const auto& [evdev, name] : W3C_EVDEV_KEYS) {
    const auto scan = pc_scan_code_for_evdev(evdev);
    // ASSERT, since the next line dereferences the optional; the first key without a translation
    // ends the test.
    ASSERT_TRUE(scan) << name;
    EXPECT_EQ(code_name(scan->scan_code, scan->extended), name) << name << " (evdev " << evdev << ")";
  }
}

// Exact pairs catch what names cannot: `code_name` answers "KeyA" for 0x1E with or without E0, so
// a wrong flag on KEY_A would pass the test above. F13 (0x64) and KEY_KPEQUAL (0x59) have no name
// and can be checked only by number.
TEST(EvdevKeys, TranslatesToTheScanCodesWindowsReports) {
  // Some pairs are easy to break: Home and keypad 7 share 0x47 and differ only in the flag,
  // NumLock carries E0 while Pause does not, and F24 is 0x76, not the 0x6F that would follow F23.
  const std::map<unsigned, PcScanCode> cases = {
      {KEY_A, {0x1E, false}},       {KEY_RIGHTCTRL, {0x1D, true}}, {KEY_KPENTER, {0x1C, true}},
      {KEY_HOME, {0x47, true}},     {KEY_KP7, {0x47, false}},      {KEY_LEFTMETA, {0x5B, true}},
      {KEY_COMPOSE, {0x5D, true}},  {KEY_SYSRQ, {0x37, true}},     {KEY_NUMLOCK, {0x45, true}},
      {KEY_PAUSE, {0x45, false}},   {KEY_102ND, {0x56, false}},    {KEY_KPEQUAL, {0x59, false}},
      {KEY_F13, {0x64, false}},     {KEY_F23, {0x6E, false}},      {KEY_F24, {0x76, false}},
      {KEY_RO, {0x73, false}},      {KEY_YEN, {0x7D, false}},      {KEY_MUTE, {0x20, true}},
      {KEY_VOLUMEUP, {0x30, true}}, {KEY_PLAYPAUSE, {0x22, true}}, {KEY_BACK, {0x6A, true}},
  };
  for (const auto& [evdev, expected] : cases) EXPECT_EQ(pc_scan_code_for_evdev(evdev), expected) << evdev;
}

TEST(EvdevKeys, KeysAPcKeyboardLacksAreNotTranslated) {
  // The list mixes zero, a gap in the evdev numbering (84), keys and a mouse button without a
  // translation, the last code KEY_MAX (0x2FF) and a value near the top of `unsigned`. Adding just
  // 8 to that last one wraps to 0, so arithmetic ahead of a range check could turn it into a small
  // code.
  for (const unsigned evdev : {0u, 84u, unsigned{KEY_ZENKAKUHANKAKU}, unsigned{KEY_MACRO}, unsigned{KEY_FN},
                               unsigned{BTN_LEFT}, 0x2FFu, 0xFFFF'FFF8u})
    EXPECT_FALSE(pc_scan_code_for_evdev(evdev)) << evdev;
}

// Two keys that shared a (scan code, E0) pair would hide each other in the
// dispatcher's held-key set.
TEST(EvdevKeys, NoTwoKeysShareAScanCode) {
  std::map<std::pair<std::uint32_t, bool>, unsigned> seen;
  for (unsigned evdev = 0; evdev <= KEY_MAX; ++evdev) {
    const auto scan = pc_scan_code_for_evdev(evdev);
    if (!scan) continue;
    // `emplace` keeps an existing entry and returns an iterator to it, so on a collision
    // `it->second` is the earlier evdev code and the message names both keys.
    const auto [it, fresh] = seen.emplace(std::pair{scan->scan_code, scan->extended}, evdev);
    EXPECT_TRUE(fresh) << "evdev " << evdev << " and " << it->second;
  }
  // Without a floor the test would pass if nothing were translated at all, since an empty map
  // holds no duplicates.
  EXPECT_GT(seen.size(), 140u);
}
