#pragma once
// One key transition as the hook reports it, and its one-word travelling form.

#include <cstdint>

struct KeyMessage {
  std::uint32_t scan_code = 0;  // the hardware scan code, without the E0 prefix
  bool extended = false;        // the key carried the E0 prefix
  bool up = false;              // a release; false for a press

  bool operator==(const KeyMessage&) const = default;
};

inline constexpr std::uint64_t KEY_EXTENDED_BIT = std::uint64_t{1} << 32;
inline constexpr std::uint64_t KEY_UP_BIT = std::uint64_t{1} << 40;

// Scan code in bits 0-31, extended in bit 32, up in bit 40, every other bit zero,
// so a send copies a single word.
constexpr std::uint64_t pack_key_message(KeyMessage message) {
  return std::uint64_t{message.scan_code} | (message.extended ? KEY_EXTENDED_BIT : 0) | (message.up ? KEY_UP_BIT : 0);
}

constexpr KeyMessage unpack_key_message(std::uint64_t word) {
  return KeyMessage{static_cast<std::uint32_t>(word), (word & KEY_EXTENDED_BIT) != 0, (word & KEY_UP_BIT) != 0};
}

// Not a key: the hook's word for "releases may have been lost" (the session was
// locked or unlocked, and the secure desktop kept the keys from the hook). The
// dispatcher forgets every held key on it. No packed key message has bit 48 set.
inline constexpr std::uint64_t HELD_KEYS_LOST_WORD = std::uint64_t{1} << 48;
