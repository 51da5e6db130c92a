#pragma once
// The resident's desktop shell: the event loop, the tray and the desktop
// services the program uses (login item, URL opener). It hosts no window and
// no web engine: the window is a process of its own (src/window/). One backend
// per OS in src/shell/<os>/ defines `Shell` and the functions below; the tests
// link a fake of their own. Everything product-specific sits above it
// (commands.h, window.h, tray.h, links.h).
//
// Threads: run_shell and every handler run on the main thread, and so does
// every function here but run_on_main_thread, which any thread may call.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/config.h"
#include "vocabulary/result.h"

// The running shell. It lives until the process ends.
struct Shell;

// What the platform reports of the pointer on the tray icon.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;
};

// One entry of the tray's menu. `text` is shown as it is (no mnemonics). A
// radio entry draws its mark as a dot; the product sets each mark itself, so
// a radio entry behaves as a check entry does. A submenu opens `children`; a
// disabled plain entry serves as a heading.
struct MenuEntry {
  enum class Kind { plain, check, radio, separator, submenu };
  std::string id;  // empty for a separator
  std::string text;
  Kind kind = Kind::plain;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;  // a submenu's entries
};

struct TrayConfig {
  std::string id;
  std::span<const unsigned char> png;  // the icon image, decoded by the shell
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;
};

// The shell's built-in configuration.
struct ShellConfig {
  std::string_view identifier;  // names the login item
};

// What the shell calls. Every member must be set: run_shell refuses to start
// otherwise, so the shell calls them without asking.
struct ShellHandlers {
  // Runs once on the main thread after the shell exists. An error is fatal:
  // run_shell answers it.
  std::function<Status(Shell&)> startup;
  // A tray menu entry was chosen. A check item's mark stays as it was: the
  // handler sets it through set_tray_checked, so the mark never disagrees
  // with the state it shows.
  std::function<void(Shell&, std::string_view id)> tray_menu;
  // The pointer did something on the tray icon.
  std::function<void(Shell&, const TrayIconEvent&)> tray_icon;
};

// The first handler left unset, or nothing when all are set.
std::optional<std::string_view> missing_handler(const ShellHandlers& handlers);

// Builds the shell and runs its event loop on the calling thread until
// exit_shell. Answers the exit status, or an error text when the shell, its
// start-up or its event loop could not start.
Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers);

// --- threads --------------------------------------------------------------------

// Runs `task` on the main thread, after whatever it is doing now. Callable
// from any thread; never blocks. Dropped when the shell is gone.
void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task);

// Runs `task` on the main thread once `delay` has passed.
void run_after(Shell& shell, std::chrono::milliseconds delay, std::function<void(Shell&)> task);

// --- the tray ------------------------------------------------------------------

// Builds the tray icon and its menu, once.
Status build_tray(Shell& shell, const TrayConfig& config);

// Sets the mark of a check or radio entry, at any depth; nothing while there
// is no tray.
void set_tray_checked(Shell& shell, std::string_view id, bool checked);

// Replaces the entries of the submenu `id` with `entries`, marks as they
// carry them; nothing while there is no tray or no such submenu. Where a menu
// cannot change while it is open, the change waits until it closes.
void set_tray_submenu(Shell& shell, std::string_view id, const std::vector<MenuEntry>& entries);

// Replaces the tooltip (and, where the host shows one instead, the title);
// nothing while there is no tray. Windows shows at most 127 characters.
void set_tray_tooltip(Shell& shell, std::string_view text);

// --- desktop services ------------------------------------------------------------

// Opens an address in the user's default browser, without a command shell.
Status open_in_browser(Shell& shell, std::string_view url);

// Registers (true) or removes (false) this executable, with the background
// argument, as a program started when the user logs in; registering again
// replaces what was there.
Status set_login_item(Shell& shell, bool enable);

// Ends the event loop; run_shell then answers `status`.
void exit_shell(Shell& shell, int status);
