#pragma once
// JSON from outside the process, parsed with a bound on nesting. The parser
// itself keeps its nesting on the heap, but copying, comparing or printing a
// value recurses once per level, so a deep enough value (150,000 levels fit in
// a 300 KB body) would overflow the stack wherever it went next.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/result.h"

// Deeper than any value the program reads: settings are one level, command
// arguments two, a bank layout three.
inline constexpr int JSON_DEPTH_LIMIT = 32;

// The failure of a value nested deeper than the limit.
inline const std::string JSON_TOO_DEEP_TEXT = "nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels";

// The value, or the parser's own message, or JSON_TOO_DEEP_TEXT. Never throws.
inline Result<nlohmann::json> parse_json_within_depth(std::string_view text) {
  using Parsed = Result<nlohmann::json>;
  bool too_deep = false;
  // A container refused here is dropped without being built; parsing goes
  // on only to find where the text ends.
  const auto within_limit = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= JSON_DEPTH_LIMIT) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text, within_limit);
    if (too_deep) return Parsed::fail(JSON_TOO_DEEP_TEXT);
    return Parsed::ok(std::move(value));
  } catch (const nlohmann::json::exception& error) {
    return Parsed::fail(error.what());
  }
}
