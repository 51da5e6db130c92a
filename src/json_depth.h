#pragma once
// JSON from outside the process, parsed with a bound on nesting. The parser
// itself keeps its nesting on the heap, but copying, comparing or printing a
// value recurses once per level, so a deep enough value (150,000 levels fit in
// a 300 KB body) would overflow the stack wherever it went next.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.h"

// Deeper than any value the program reads: settings are one level, command
// arguments two, a bank layout three.
inline constexpr int JSON_DEPTH_LIMIT = 32;

// The value, or the parser's own message, or a text saying the value nests
// more than `depth_limit` arrays and objects. Never throws.
inline Result<nlohmann::json> parse_json_within_depth(std::string_view text, int depth_limit) {
  using Parsed = Result<nlohmann::json>;
  bool too_deep = false;
  // A container refused here is dropped without being built; parsing goes
  // on only to find where the text ends.
  const auto within_limit = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= depth_limit) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json value = nlohmann::json::parse(text, within_limit);
    if (too_deep) return Parsed::fail("nested deeper than " + std::to_string(depth_limit) + " levels");
    return Parsed::ok(std::move(value));
  } catch (const nlohmann::json::exception& error) {
    return Parsed::fail(error.what());
  }
}
