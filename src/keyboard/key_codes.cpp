#include "keyboard/key_codes.h"

#include <array>

namespace {

struct ScanCodeNames {
  const char* plain;     // without the E0 prefix
  const char* extended;  // with it
};

// Indexed by scan code. One name in both columns where the flag makes no
// difference; null where the key has no name.
constexpr std::array<ScanCodeNames, 0x5E> NAMES = {{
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
    {"KeyQ", "KeyQ"},                  // 0x10
    {"KeyW", "KeyW"},                  // 0x11
    {"KeyE", "KeyE"},                  // 0x12
    {"KeyR", "KeyR"},                  // 0x13
    {"KeyT", "KeyT"},                  // 0x14
    {"KeyY", "KeyY"},                  // 0x15
    {"KeyU", "KeyU"},                  // 0x16
    {"KeyI", "KeyI"},                  // 0x17
    {"KeyO", "KeyO"},                  // 0x18
    {"KeyP", "KeyP"},                  // 0x19
    {"BracketLeft", "BracketLeft"},    // 0x1A
    {"BracketRight", "BracketRight"},  // 0x1B
    {"Enter", "NumpadEnter"},          // 0x1C
    {"ControlLeft", "ControlRight"},   // 0x1D
    {"KeyA", "KeyA"},                  // 0x1E
    {"KeyS", "KeyS"},                  // 0x1F
    {"KeyD", "KeyD"},                  // 0x20
    {"KeyF", "KeyF"},                  // 0x21
    {"KeyG", "KeyG"},                  // 0x22
    {"KeyH", "KeyH"},                  // 0x23
    {"KeyJ", "KeyJ"},                  // 0x24
    {"KeyK", "KeyK"},                  // 0x25
    {"KeyL", "KeyL"},                  // 0x26
    {"Semicolon", "Semicolon"},        // 0x27
    {"Quote", "Quote"},                // 0x28
    {"Backquote", "Backquote"},        // 0x29
    // E0 2A is the fake shift some keyboards send around the arrow keys.
    {"ShiftLeft", nullptr},             // 0x2A
    {"Backslash", "Backslash"},         // 0x2B
    {"KeyZ", "KeyZ"},                   // 0x2C
    {"KeyX", "KeyX"},                   // 0x2D
    {"KeyC", "KeyC"},                   // 0x2E
    {"KeyV", "KeyV"},                   // 0x2F
    {"KeyB", "KeyB"},                   // 0x30
    {"KeyN", "KeyN"},                   // 0x31
    {"KeyM", "KeyM"},                   // 0x32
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
    // Windows reports NumLock with E0 and Pause without; both read as NumLock.
    {"NumLock", "NumLock"},                // 0x45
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
    {nullptr, nullptr},                    // 0x56
    {"F11", "F11"},                        // 0x57
    {"F12", "F12"},                        // 0x58
    {nullptr, nullptr},                    // 0x59
    {nullptr, nullptr},                    // 0x5A
    {"MetaLeft", "MetaLeft"},              // 0x5B
    {"MetaRight", "MetaRight"},            // 0x5C
    {"ContextMenu", "ContextMenu"},        // 0x5D
}};

}  // namespace

std::optional<std::string_view> code_name(std::uint32_t scan_code, bool extended) {
  if (scan_code >= NAMES.size()) return std::nullopt;
  const char* name = extended ? NAMES[scan_code].extended : NAMES[scan_code].plain;
  if (!name) return std::nullopt;
  return std::string_view(name);
}

KeyKind key_kind(std::string_view code) {
  if (code == "Space") return KeyKind::space;
  if (code == "Enter" || code == "NumpadEnter" || code == "Backspace") return KeyKind::large;
  return KeyKind::key;
}
