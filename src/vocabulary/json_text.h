#pragma once
// JSON text for values that carry outside text (OS messages, file names),
// which need not be valid UTF-8: bad bytes are replaced rather than thrown on.

#include <string>

#include <nlohmann/json.hpp>

inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
