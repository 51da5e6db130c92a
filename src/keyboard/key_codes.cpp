#include "keyboard/key_codes.h"

#include <array>

namespace {

struct ScanCodeNames {
  const char* plain;     // without the E0 prefix
  const char* extended;  // with it
};

// Indexed by scan code. One name in both columns where the flag makes no
// difference; null where the key has no name. The media, browser and power
// keys are the E0 forms of letter-row and high scan codes.
constexpr std::array<ScanCodeNames, 0x7E> NAMES = {{
    {nullptr, nullptr},                // 0x00
    {"Escape", "Escape"},              // 0x01
    {"Digit1", "Digit1"},              // 0x02
    {"Digit2", "Digit2"},              // 0x03
    {"Digit3", "Digit3"},              // 0x04
    {"Digit4", "Digit4"},              // 0x05
    {"Digit5", "Digit5"},              // 0x06
    {"Digit6", "Digit6"},              // 0x07
    {"Digit7", "Digit7"},              // 0x08
    {"Digit8", "Digit8"},              // 0x09
    {"Digit9", "Digit9"},              // 0x0A
    {"Digit0", "Digit0"},              // 0x0B
    {"Minus", "Minus"},                // 0x0C
    {"Equal", "Equal"},                // 0x0D
    {"Backspace", "Backspace"},        // 0x0E
    {"Tab", "Tab"},                    // 0x0F
    {"KeyQ", "MediaTrackPrevious"},    // 0x10
    {"KeyW", "KeyW"},                  // 0x11
    {"KeyE", "KeyE"},                  // 0x12
    {"KeyR", "KeyR"},                  // 0x13
    {"KeyT", "KeyT"},                  // 0x14
    {"KeyY", "KeyY"},                  // 0x15
    {"KeyU", "KeyU"},                  // 0x16
    {"KeyI", "KeyI"},                  // 0x17
    {"KeyO", "KeyO"},                  // 0x18
    {"KeyP", "MediaTrackNext"},        // 0x19
    {"BracketLeft", "BracketLeft"},    // 0x1A
    {"BracketRight", "BracketRight"},  // 0x1B
    {"Enter", "NumpadEnter"},          // 0x1C
    {"ControlLeft", "ControlRight"},   // 0x1D
    {"KeyA", "KeyA"},                  // 0x1E
    {"KeyS", "KeyS"},                  // 0x1F
    {"KeyD", "AudioVolumeMute"},       // 0x20
    {"KeyF", "LaunchApp2"},            // 0x21
    {"KeyG", "MediaPlayPause"},        // 0x22
    {"KeyH", "KeyH"},                  // 0x23
    {"KeyJ", "MediaStop"},             // 0x24
    {"KeyK", "KeyK"},                  // 0x25
    {"KeyL", "KeyL"},                  // 0x26
    {"Semicolon", "Semicolon"},        // 0x27
    {"Quote", "Quote"},                // 0x28
    {"Backquote", "Backquote"},        // 0x29
    // E0 2A is the fake shift some keyboards send around the arrow keys.
    {"ShiftLeft", nullptr},             // 0x2A
    {"Backslash", "Backslash"},         // 0x2B
    {"KeyZ", "Eject"},                  // 0x2C
    {"KeyX", "KeyX"},                   // 0x2D
    {"KeyC", "AudioVolumeDown"},        // 0x2E
    {"KeyV", "KeyV"},                   // 0x2F
    {"KeyB", "AudioVolumeUp"},          // 0x30
    {"KeyN", "KeyN"},                   // 0x31
    {"KeyM", "BrowserHome"},            // 0x32
    {"Comma", "Comma"},                 // 0x33
    {"Period", "Period"},               // 0x34
    {"Slash", "NumpadDivide"},          // 0x35
    {"ShiftRight", "ShiftRight"},       // 0x36
    {"NumpadMultiply", "PrintScreen"},  // 0x37
    {"AltLeft", "AltRight"},            // 0x38
    {"Space", "Space"},                 // 0x39
    {"CapsLock", "CapsLock"},           // 0x3A
    {"F1", "F1"},                       // 0x3B
    {"F2", "F2"},                       // 0x3C
    {"F3", "F3"},                       // 0x3D
    {"F4", "F4"},                       // 0x3E
    {"F5", "F5"},                       // 0x3F
    {"F6", "F6"},                       // 0x40
    {"F7", "F7"},                       // 0x41
    {"F8", "F8"},                       // 0x42
    {"F9", "F9"},                       // 0x43
    {"F10", "F10"},                     // 0x44
    // Windows reports NumLock with E0 and Pause without.
    {"Pause", "NumLock"},                  // 0x45
    {"ScrollLock", "ScrollLock"},          // 0x46
    {"Numpad7", "Home"},                   // 0x47
    {"Numpad8", "ArrowUp"},                // 0x48
    {"Numpad9", "PageUp"},                 // 0x49
    {"NumpadSubtract", "NumpadSubtract"},  // 0x4A
    {"Numpad4", "ArrowLeft"},              // 0x4B
    {"Numpad5", "Numpad5"},                // 0x4C
    {"Numpad6", "ArrowRight"},             // 0x4D
    {"NumpadAdd", "NumpadAdd"},            // 0x4E
    {"Numpad1", "End"},                    // 0x4F
    {"Numpad2", "ArrowDown"},              // 0x50
    {"Numpad3", "PageDown"},               // 0x51
    {"Numpad0", "Insert"},                 // 0x52
    {"NumpadDecimal", "Delete"},           // 0x53
    {nullptr, nullptr},                    // 0x54
    {nullptr, nullptr},                    // 0x55
    {"IntlBackslash", "IntlBackslash"},    // 0x56
    {"F11", "F11"},                        // 0x57
    {"F12", "F12"},                        // 0x58
    {nullptr, nullptr},                    // 0x59
    {nullptr, nullptr},                    // 0x5A
    {"MetaLeft", "MetaLeft"},              // 0x5B
    {"MetaRight", "MetaRight"},            // 0x5C
    {"ContextMenu", "ContextMenu"},        // 0x5D
    {nullptr, "Power"},                    // 0x5E
    {nullptr, "Sleep"},                    // 0x5F
    {nullptr, nullptr},                    // 0x60
    {nullptr, nullptr},                    // 0x61
    {nullptr, nullptr},                    // 0x62
    {nullptr, "WakeUp"},                   // 0x63
    {nullptr, nullptr},                    // 0x64
    {nullptr, "BrowserSearch"},            // 0x65
    {nullptr, "BrowserFavorites"},         // 0x66
    {nullptr, "BrowserRefresh"},           // 0x67
    {nullptr, "BrowserStop"},              // 0x68
    {nullptr, "BrowserForward"},           // 0x69
    {nullptr, "BrowserBack"},              // 0x6A
    {nullptr, "LaunchApp1"},               // 0x6B
    {nullptr, "LaunchMail"},               // 0x6C
    {nullptr, "MediaSelect"},              // 0x6D
    {nullptr, nullptr},                    // 0x6E
    {nullptr, nullptr},                    // 0x6F
    {"KanaMode", "KanaMode"},              // 0x70
    {nullptr, nullptr},                    // 0x71
    {nullptr, nullptr},                    // 0x72
    {"IntlRo", "IntlRo"},                  // 0x73
    {nullptr, nullptr},                    // 0x74
    {nullptr, nullptr},                    // 0x75
    {nullptr, nullptr},                    // 0x76
    {nullptr, nullptr},                    // 0x77
    {nullptr, nullptr},                    // 0x78
    {"Convert", "Convert"},                // 0x79
    {nullptr, nullptr},                    // 0x7A
    {"NonConvert", "NonConvert"},          // 0x7B
    {nullptr, nullptr},                    // 0x7C
    {"IntlYen", "IntlYen"},                // 0x7D
}};

// The keys that do not type: the media, browser, launch and power keys.
constexpr std::array<std::string_view, 22> KEYS_THAT_DO_NOT_TYPE = {
    "AudioVolumeDown", "AudioVolumeMute", "AudioVolumeUp",  "BrowserBack",        "BrowserFavorites",
    "BrowserForward",  "BrowserHome",     "BrowserRefresh", "BrowserSearch",      "BrowserStop",
    "Eject",           "LaunchApp1",      "LaunchApp2",     "LaunchMail",         "MediaPlayPause",
    "MediaSelect",     "MediaStop",       "MediaTrackNext", "MediaTrackPrevious", "Power",
    "Sleep",           "WakeUp",
};

}  // namespace

std::optional<std::string_view> code_name(std::uint32_t scan_code, bool extended) {
  if (scan_code >= NAMES.size()) return std::nullopt;
  const char* name = extended ? NAMES[scan_code].extended : NAMES[scan_code].plain;
  if (!name) return std::nullopt;
  return std::string_view(name);
}

std::optional<KeyMessage> key_of_code(std::string_view code) {
  // The plain form first: where both columns hold the name, the key never carries E0.
  for (const bool extended : {false, true})
    for (std::uint32_t scan_code = 0; scan_code < NAMES.size(); ++scan_code) {
      const char* name = extended ? NAMES[scan_code].extended : NAMES[scan_code].plain;
      if (name && code == name) return KeyMessage{scan_code, extended, false};
    }
  return std::nullopt;
}

KeyKind key_kind(std::string_view code) {
  if (code == "Space") return KeyKind::space;
  if (code == "Enter" || code == "NumpadEnter" || code == "Backspace") return KeyKind::large;
  return KeyKind::key;
}

bool is_typing_key(std::string_view code) {
  for (const std::string_view other : KEYS_THAT_DO_NOT_TYPE)
    if (code == other) return false;
  return true;
}
