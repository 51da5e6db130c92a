/*
 * Reads command headers and arguments, returning bad JSON as an error instead of throwing, and
 * completes the page's policy.
 */
#include "shell.h"

std::optional<std::string_view> CommandCall::header(std::string_view name) const {
  const auto it = headers.find(std::string(name));
  if (it == headers.end()) return std::nullopt;
  // The view points into this call's headers and must not outlive them.
  return std::string_view(it->second);
}

Result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text) {
  using Outcome = Result<nlohmann::json>;
  if (text.empty()) return Outcome::ok(nlohmann::json::object());
  try {
    auto value = nlohmann::json::parse(text);
    if (!value.is_object())
      return Outcome::fail("The arguments of command \"" + std::string(command) + "\" must be a JSON object.");
    return Outcome::ok(std::move(value));
  } catch (const nlohmann::json::exception& error) {
    return Outcome::fail("The arguments of command \"" + std::string(command) + "\" are not valid JSON: " +
                         error.what());
  }
}

std::string page_content_security_policy(std::string_view base, std::string_view command_origin) {
  // A non-empty base must end with a semicolon, or connect-src would be read as a value of its
  // last directive.
  return std::string(base) + " connect-src " + std::string(command_origin) + ";";
}
