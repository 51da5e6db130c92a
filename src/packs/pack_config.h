#pragma once
// A sound pack's config.json as the community writes it: which file, and for
// each key number a stretch of that file ("single") or a file of its own
// ("multi"); "<number>-up" entries and "soundup" give release sounds.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vocabulary/result.h"

inline constexpr std::size_t PACK_CONFIG_LIMIT = 1024 * 1024;

enum class PackDefineType { single, multi };

// Milliseconds into the pack's one sound file.
struct PackRange {
  double start_ms = 0;
  double length_ms = 0;
};

// One entry of "defines" that names a key.
struct PackDefine {
  long number = 0;
  bool release = false;  // a "<number>-up" entry
  // A range (single), a file name (multi), or nothing: null, or what could not
  // be read, with the reason in `problem`.
  std::variant<std::monostate, PackRange, std::string> sound;
  std::string problem;  // empty when the entry could be read
};

struct PackConfig {
  std::string name;  // as written; empty when missing
  PackDefineType type = PackDefineType::single;
  std::string sound;     // single: the one file; multi: optional, unused here
  std::string sound_up;  // the release sound of keys without an "-up" entry; optional
  std::vector<PackDefine> defines;
  std::vector<std::string> unreadable_entries;  // entries whose name is no key number, named
};

// The config, or one plain sentence: not JSON, not an object, over 1 MiB,
// nested deeper than 32 levels, no usable key_define_type or defines, a
// single pack without its sound.
Result<PackConfig> parse_pack_config(std::string_view text);
