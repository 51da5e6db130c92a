#include "packs/pack_keys.h"

#include <cstdint>

namespace {

struct PackNumber {
  long number;
  std::uint32_t scan_code;
  bool extended;
  bool second;  // another number of a key listed before it
};

// Sources: libuiohook's include/uiohook.h (the VC_ key codes), the packs'
// editor's own key list with its Windows numbers, and the config.json files
// of published packs (which give 3666 and 61010 the same sound, Insert).
constexpr PackNumber NUMBERS[] = {
    // The main block, F keys and the plain numeric pad: set-1 scan codes.
    {1, 0x01, false, false},   // Escape
    {2, 0x02, false, false},   // Digit1
    {3, 0x03, false, false},   // Digit2
    {4, 0x04, false, false},   // Digit3
    {5, 0x05, false, false},   // Digit4
    {6, 0x06, false, false},   // Digit5
    {7, 0x07, false, false},   // Digit6
    {8, 0x08, false, false},   // Digit7
    {9, 0x09, false, false},   // Digit8
    {10, 0x0A, false, false},  // Digit9
    {11, 0x0B, false, false},  // Digit0
    {12, 0x0C, false, false},  // Minus
    {13, 0x0D, false, false},  // Equal
    {14, 0x0E, false, false},  // Backspace
    {15, 0x0F, false, false},  // Tab
    {16, 0x10, false, false},  // KeyQ
    {17, 0x11, false, false},  // KeyW
    {18, 0x12, false, false},  // KeyE
    {19, 0x13, false, false},  // KeyR
    {20, 0x14, false, false},  // KeyT
    {21, 0x15, false, false},  // KeyY
    {22, 0x16, false, false},  // KeyU
    {23, 0x17, false, false},  // KeyI
    {24, 0x18, false, false},  // KeyO
    {25, 0x19, false, false},  // KeyP
    {26, 0x1A, false, false},  // BracketLeft
    {27, 0x1B, false, false},  // BracketRight
    {28, 0x1C, false, false},  // Enter
    {29, 0x1D, false, false},  // ControlLeft
    {30, 0x1E, false, false},  // KeyA
    {31, 0x1F, false, false},  // KeyS
    {32, 0x20, false, false},  // KeyD
    {33, 0x21, false, false},  // KeyF
    {34, 0x22, false, false},  // KeyG
    {35, 0x23, false, false},  // KeyH
    {36, 0x24, false, false},  // KeyJ
    {37, 0x25, false, false},  // KeyK
    {38, 0x26, false, false},  // KeyL
    {39, 0x27, false, false},  // Semicolon
    {40, 0x28, false, false},  // Quote
    {41, 0x29, false, false},  // Backquote
    {42, 0x2A, false, false},  // ShiftLeft
    {43, 0x2B, false, false},  // Backslash
    {44, 0x2C, false, false},  // KeyZ
    {45, 0x2D, false, false},  // KeyX
    {46, 0x2E, false, false},  // KeyC
    {47, 0x2F, false, false},  // KeyV
    {48, 0x30, false, false},  // KeyB
    {49, 0x31, false, false},  // KeyN
    {50, 0x32, false, false},  // KeyM
    {51, 0x33, false, false},  // Comma
    {52, 0x34, false, false},  // Period
    {53, 0x35, false, false},  // Slash
    {54, 0x36, false, false},  // ShiftRight
    {55, 0x37, false, false},  // NumpadMultiply
    {56, 0x38, false, false},  // AltLeft
    {57, 0x39, false, false},  // Space
    {58, 0x3A, false, false},  // CapsLock
    {59, 0x3B, false, false},  // F1
    {60, 0x3C, false, false},  // F2
    {61, 0x3D, false, false},  // F3
    {62, 0x3E, false, false},  // F4
    {63, 0x3F, false, false},  // F5
    {64, 0x40, false, false},  // F6
    {65, 0x41, false, false},  // F7
    {66, 0x42, false, false},  // F8
    {67, 0x43, false, false},  // F9
    {68, 0x44, false, false},  // F10
    // uiohook's NumLock is the bare 0x45 and its Pause 0x0E45; Windows reports them the other way round.
    {69, 0x45, true, false},   // NumLock
    {70, 0x46, false, false},  // ScrollLock
    {71, 0x47, false, false},  // Numpad7
    {72, 0x48, false, false},  // Numpad8
    {73, 0x49, false, false},  // Numpad9
    {74, 0x4A, false, false},  // NumpadSubtract
    {75, 0x4B, false, false},  // Numpad4
    {76, 0x4C, false, false},  // Numpad5
    {77, 0x4D, false, false},  // Numpad6
    {78, 0x4E, false, false},  // NumpadAdd
    {79, 0x4F, false, false},  // Numpad1
    {80, 0x50, false, false},  // Numpad2
    {81, 0x51, false, false},  // Numpad3
    {82, 0x52, false, false},  // Numpad0
    {83, 0x53, false, false},  // NumpadDecimal
    {87, 0x57, false, false},  // F11
    {88, 0x58, false, false},  // F12
    // The Japanese keys uiohook names (its F13 to F15 are 91 to 93, which no scan code here has).
    {112, 0x70, false, false},  // KanaMode
    {115, 0x73, false, false},  // IntlRo
    {121, 0x79, false, false},  // Convert
    {123, 0x7B, false, false},  // NonConvert
    {125, 0x7D, false, false},  // IntlYen
    // The E0 keys: 0x0E00 | scan code.
    {3612, 0x1C, true, false},   // NumpadEnter
    {3613, 0x1D, true, false},   // ControlRight
    {3637, 0x35, true, false},   // NumpadDivide
    {3639, 0x37, true, false},   // PrintScreen
    {3640, 0x38, true, false},   // AltRight
    {3653, 0x45, false, false},  // Pause
    {3654, 0x56, false, false},  // IntlBackslash (uiohook's "lesser/greater")
    {3655, 0x47, true, false},   // Home
    {3657, 0x49, true, false},   // PageUp
    {3663, 0x4F, true, false},   // End
    {3665, 0x51, true, false},   // PageDown
    {3666, 0x52, true, false},   // Insert
    {3667, 0x53, true, false},   // Delete
    {3675, 0x5B, true, false},   // MetaLeft
    {3676, 0x5C, true, false},   // MetaRight
    {3677, 0x5D, true, false},   // ContextMenu
    // The arrows: 0xE000 | scan code.
    {57416, 0x48, true, false},  // ArrowUp
    {57419, 0x4B, true, false},  // ArrowLeft
    {57421, 0x4D, true, false},  // ArrowRight
    {57424, 0x50, true, false},  // ArrowDown
    // Second numbers: the navigation keys as the editor recorded them on Windows, 0xEE00 | scan code ...
    {60999, 0x47, true, true},  // Home
    {61000, 0x48, true, true},  // ArrowUp
    {61001, 0x49, true, true},  // PageUp
    {61003, 0x4B, true, true},  // ArrowLeft
    {61005, 0x4D, true, true},  // ArrowRight
    {61007, 0x4F, true, true},  // End
    {61008, 0x50, true, true},  // ArrowDown
    {61009, 0x51, true, true},  // PageDown
    {61010, 0x52, true, true},  // Insert
    {61011, 0x53, true, true},  // Delete
    // ... and an older uiohook's right Shift.
    {3638, 0x36, false, true},  // ShiftRight
};

const PackNumber* find_number(long number) {
  for (const PackNumber& entry : NUMBERS)
    if (entry.number == number) return &entry;
  return nullptr;
}

}  // namespace

std::optional<KeyMessage> key_of_pack_number(long number) {
  const PackNumber* entry = find_number(number);
  if (!entry) return std::nullopt;
  return KeyMessage{entry->scan_code, entry->extended, false};
}

bool is_second_pack_number(long number) {
  const PackNumber* entry = find_number(number);
  return entry && entry->second;
}
