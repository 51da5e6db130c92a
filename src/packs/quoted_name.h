#pragma once
// A name from a pack (a file in a zip, a key in config.json) in a sentence:
// quoted, its control characters written as \xNN, so that nothing a pack
// holds breaks the one line the user reads.

#include <string>
#include <string_view>

inline std::string quoted_pack_name(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
