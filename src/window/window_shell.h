#pragma once
// The window process's desktop shell: the main window hosting the embedded
// page and the page's command channel. One backend per OS in
// src/window/<os>/ defines `WindowShell` and the functions below; everything
// else the window does (relaying to the resident) sits above it.
//
// Threads: run_window_shell and every handler run on the window's main
// thread, and so does every function here but run_on_window_thread, which any
// thread may call.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vocabulary/config.h"
#include "vocabulary/page_calls.h"
#include "vocabulary/result.h"

struct WindowShell;

// What the window shows once the page is not reloaded any more.
inline constexpr std::string_view PAGE_GIVEN_UP_TEXT =
    "Plinkmoor's window stopped working. Keyboard sounds go on; close this window and open Plinkmoor again from the "
    "tray to get it back.";

struct WindowShellConfig {
  std::string_view identifier;
  config::WindowRecord window;
  std::span<const unsigned char> window_icon;     // PNG
  std::string_view content_security_policy_base;  // the shell appends connect-src for its channel
  std::string_view browser_arguments;             // switches for browser engines that take them
};

// Every member must be set.
struct WindowShellHandlers {
  // Every command from the page; `answer` may be called after the handler
  // returned (a command that waits on a dialog).
  std::function<void(WindowShell&, const CommandCall&, AnswerCall answer)> command;
  // Every event of the main window.
  std::function<void(WindowShell&, const WindowEvent&)> window_event;
  // The page's process ended for `reason`: true loads the page again, false
  // leaves the window showing PAGE_GIVEN_UP_TEXT.
  std::function<bool(WindowShell&, std::string_view reason)> page_ended;
};

// Creates the window, shows it with its page (hidden when `config.window.visible`
// is false) and runs the event loop until exit_window_shell. Answers the exit
// status, or why the window or its page could not be made (the runtime missing).
Result<int> run_window_shell(const WindowShellConfig& config, WindowShellHandlers handlers);

bool window_is_minimised(WindowShell& shell);  // false when the desktop cannot tell
void unminimise_window(WindowShell& shell);
void show_window(WindowShell& shell);
void focus_window(WindowShell& shell);
void hide_window(WindowShell& shell);

// Sends an event into the page; dropped while no page listens.
void deliver_to_page(WindowShell& shell, std::string_view event, const std::string& payload_json);

// What a file dialog chose: a path, or nothing when it was cancelled. Called
// once, on the window's main thread, after the dialog closed.
using ChosenPath = std::function<void(WindowShell&, std::optional<std::filesystem::path>)>;

struct SaveDialog {
  std::string title;           // "Share sound"
  std::string suggested_name;  // "Soft red.plinkmoor-sound"
  std::string filter_name;     // "Plinkmoor sound"
  std::string pattern;         // "*.plinkmoor-sound"
};

// The desktop's own save dialog, modal to the main window; it asks before
// replacing a file. Returns at once: the dialog runs on the window's event
// loop and `chosen` follows when it closes.
void choose_save_path(WindowShell& shell, const SaveDialog& dialog, ChosenPath chosen);

// The desktop's own folder dialog, modal to the main window; as choose_save_path.
void choose_folder(WindowShell& shell, std::string_view title, ChosenPath chosen);

// Runs `task` on the window's main thread, after whatever it is doing now.
// Callable from any thread; never blocks.
void run_on_window_thread(WindowShell& shell, std::function<void(WindowShell&)> task);

// Ends the event loop; run_window_shell then answers `status`.
void exit_window_shell(WindowShell& shell, int status);
