/*
 * Decodes text in groups of four characters, each giving 24 bits and so up to three bytes; empty
 * text gives empty bytes, not none.
 */
#pragma once
// Base64 (RFC 4648, with padding) for bytes the page sends as text.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The bytes, or none for text that is not base64.
inline std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group; anywhere else `=` has no value and the text is
    // refused.
    const int pads = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // One pad must be the final character, so a group such as `AB=C` is refused.
    if (pads == 1 && text[i + 2] == '=') return std::nullopt;
    std::uint32_t group = 0;
    for (int j = 0; j < 4; ++j) {
      const int v = j >= 4 - pads ? 0 : value(text[i + j]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // Pads went in as zero bits and their bytes are left out: `TWE=` makes 0x4D6100 and gives 4D
    // 61.
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pads < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8 & 0xff));
    if (pads < 1) bytes.push_back(static_cast<std::uint8_t>(group & 0xff));
  }
  return bytes;
}
