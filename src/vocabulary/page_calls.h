#pragma once
// What passes between the page, the window process and the resident: a
// command call with its named arguments, its answer, and what the window
// reports of itself.

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/result.h"

// The commands the page may call; the window passes on no other.
inline constexpr std::string_view PAGE_COMMANDS[] = {
    "get_state",       "set_settings",      "hide_window", "play_sound",    "audio_stats",  "open_link",
    "save_user_sound", "delete_user_sound", "set_draft",   "sound_picture", "import_sound", "export_sound_text"};

inline bool is_page_command(std::string_view name) {
  return std::find(std::begin(PAGE_COMMANDS), std::end(PAGE_COMMANDS), name) != std::end(PAGE_COMMANDS);
}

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
