#pragma once
// The community sound packs' key numbers. They are the key codes of the
// libuiohook keyboard hook that the packs' editor recorded with: PC set-1 scan
// codes for the plain keys, the E0 keys as 0x0E00 | code or 0xE000 | code,
// and on Windows the grey navigation keys as 0xEE00 | code.

#include <optional>

#include "vocabulary/key_message.h"

// The key a pack's number stands for (a press); nothing for a number no key has.
std::optional<KeyMessage> key_of_pack_number(long number);

// True for the second numbers some keys have (the Windows numbering of the
// navigation keys, an older right Shift): a pack that gives a key under both
// numbers means its first.
bool is_second_pack_number(long number);
