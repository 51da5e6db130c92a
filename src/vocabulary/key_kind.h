#pragma once
// The three kinds of key a sound has variants for.

#include <cstdint>
#include <string_view>

enum class KeyKind : std::uint8_t { key, space, large };

// "space" and "large" name those kinds; every other text, "Space" and the
// empty text included, means the ordinary key kind.
constexpr KeyKind key_kind_from_name(std::string_view name) {
  if (name == "space") return KeyKind::space;
  if (name == "large") return KeyKind::large;
  return KeyKind::key;
}

constexpr std::string_view key_kind_name(KeyKind kind) {
  switch (kind) {
    case KeyKind::space: return "space";
    case KeyKind::large: return "large";
    case KeyKind::key: break;
  }
  return "key";
}
