#pragma once
// What passes between the page, the window process and the resident: a
// command call with its named arguments, its answer, and what the window
// reports of itself.

#include <string>

#include <nlohmann/json.hpp>

#include "vocabulary/result.h"

// One call from the page.
struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // named arguments
};

// The JSON text the page's call resolves with, or the plain text it rejects with.
using CommandAnswer = Result<std::string>;

struct WindowEvent {
  enum class Kind { close_requested, resized, focus_changed, visibility_changed, other };
  Kind kind = Kind::other;
  bool focused = false;    // with focus_changed: the window now has the keyboard focus
  bool minimised = false;  // with resized: the window is minimised now
  bool visible = false;    // with visibility_changed: the window is shown now
};
