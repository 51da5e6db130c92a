#pragma once
// What passes between the page, the window process and the resident: a
// command call with its named arguments, its answer, and what the window
// reports of itself.

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vocabulary/result.h"

// The commands the page may call that the window passes on to the resident.
inline constexpr std::string_view PAGE_COMMANDS[] = {
    "get_state",    "set_settings",      "hide_window",       "play_sound", "audio_stats",
    "open_link",    "save_user_sound",   "delete_user_sound", "set_draft",  "sound_picture",
    "import_sound", "export_sound_text", "remove_pack"};

// The commands the page may call that the window process answers itself,
// through a dialog of the desktop's own; the resident never hears them.
inline constexpr std::string_view DIALOG_COMMANDS[] = {"share_sound", "export_sound_wavs"};

inline bool is_dialog_command(std::string_view name) {
  return std::find(std::begin(DIALOG_COMMANDS), std::end(DIALOG_COMMANDS), name) != std::end(DIALOG_COMMANDS);
}

// The page's commands that bring a sound pack in, which the window process
// answers itself: the pack's files go no further than the process that
// decodes them.
inline constexpr std::string_view PACK_IMPORT_COMMANDS[] = {"pack_upload", "pack_import"};

inline bool is_pack_import_command(std::string_view name) {
  return std::find(std::begin(PACK_IMPORT_COMMANDS), std::end(PACK_IMPORT_COMMANDS), name) !=
         std::end(PACK_IMPORT_COMMANDS);
}

// What the user's own programs (the window, the command line) may tell the
// resident and the page may not: a pack was stored in the data folder.
inline constexpr std::string_view CLIENT_COMMANDS[] = {"packs_changed"};

// Whether the page may call `name` at all; the window refuses every other.
inline bool is_page_command(std::string_view name) {
  return is_dialog_command(name) || is_pack_import_command(name) ||
         std::find(std::begin(PAGE_COMMANDS), std::end(PAGE_COMMANDS), name) != std::end(PAGE_COMMANDS);
}

// One call from the page.
struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // named arguments
};

// The JSON text the page's call resolves with, or the plain text it rejects with.
using CommandAnswer = Result<std::string>;

// Answers one call from the page, exactly once, on the window's main thread:
// at once, or later (a call waiting on a dialog).
using AnswerCall = std::function<void(CommandAnswer)>;

struct WindowEvent {
  enum class Kind { close_requested, resized, focus_changed, visibility_changed, other };
  Kind kind = Kind::other;
  bool focused = false;    // with focus_changed: the window now has the keyboard focus
  bool minimised = false;  // with resized: the window is minimised now
  bool visible = false;    // with visibility_changed: the window is shown now
};
