#pragma once
// Key names and size classes: the W3C UI Events `code` vocabulary that the
// `keystroke` event, the page's own key events and its keyboard view share.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vocabulary/key_kind.h"
#include "vocabulary/key_message.h"

// The W3C `code` of a PC scan code; the extended (E0) flag tells apart the keys
// that share a scan code (0x1C Enter / NumpadEnter, 0x47 Numpad7 / Home ...).
// Empty for keys without a name here; the dispatcher drops those.
std::optional<std::string_view> code_name(std::uint32_t scan_code, bool extended);

// The key press that `code_name` names `code`; none for a name it never gives.
std::optional<KeyMessage> key_of_code(std::string_view code);

// False for the media, browser, launch and power keys (AudioVolumeUp,
// MediaPlayPause, BrowserBack ...): they do not type, so they make no sound.
bool is_typing_key(std::string_view code);

// "space" for Space; "large" for Enter, NumpadEnter and Backspace; "key" for any other name.
KeyKind key_kind(std::string_view code);
