#pragma once
// The desktop shell: the main window hosting the embedded page, the command
// channel between page and native code, the tray, and the desktop services the
// program uses (single instance, login item, URL opener). One backend per OS
// in src/shell/<os>/ defines `Shell` and the functions below; the tests link a
// fake of their own. Everything product-specific sits above it (commands.h,
// window.h, tray.h, links.h).
//
// Threads: run_shell and every handler run on the main thread, and so does
// every function here but emit_event and run_on_main_thread, which any thread
// may call.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "result.h"

// The running shell. It lives until the process ends.
struct Shell;

// One call from the page. The page sends either JSON arguments or, for
// commands that take bulk data, a raw body with request headers.
struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // named arguments; empty with a raw body
  bool has_raw_body = false;
  std::span<const std::uint8_t> body;          // the raw bytes; valid during the call only
  std::map<std::string, std::string> headers;  // request headers, names in lower case

  // The header's value, by lower-case name.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The JSON text the page's call resolves with, or the plain text it rejects with.
using CommandAnswer = Result<std::string>;

struct WindowEvent {
  enum class Kind { close_requested, resized, focus_changed, other };
  Kind kind = Kind::other;
  bool focused = false;  // with focus_changed: the window now has the keyboard focus
};

// What the platform reports of the pointer on the tray icon.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;
};

struct MenuEntry {
  enum class Kind { plain, check, separator };
  std::string id;  // empty for a separator
  std::string text;
  Kind kind = Kind::plain;
  bool enabled = true;
  bool checked = false;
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
  std::string_view identifier;  // keys the single-instance guard
  config::WindowRecord window;
  std::span<const unsigned char> window_icon;     // PNG
  std::string_view content_security_policy_base;  // the shell appends connect-src for its channel
  std::string_view browser_arguments;             // switches for browser engines that take them
};

// What the shell calls. Every member must be set: run_shell refuses to start
// otherwise, so the shell calls them without asking.
struct ShellHandlers {
  // Another launch handed over, with its arguments (not its program name);
  // this process is the running instance.
  std::function<void(Shell&, const std::vector<std::string>& arguments)> second_instance;
  // Runs once on the main thread after the shell exists and before the page
  // is served. An error is fatal: run_shell answers it without showing the page.
  std::function<Status(Shell&)> startup;
  // Every command from the page. An exception is the handler's own to catch.
  std::function<CommandAnswer(Shell&, const CommandCall&)> command;
  // Every event of the main window.
  std::function<void(Shell&, const WindowEvent&)> window_event;
  // A tray menu entry was chosen. A check item's mark stays as it was: the
  // handler sets it through set_tray_checked, so the mark never disagrees
  // with the state it shows.
  std::function<void(Shell&, std::string_view id)> tray_menu;
  // The pointer did something on the tray icon.
  std::function<void(Shell&, const TrayIconEvent&)> tray_icon;
  // Asked while the window has been hidden for a while: true when nothing the
  // user needs until the window shows again depends on the page, so the shell
  // may release it (and load it again on the next show).
  std::function<bool(Shell&)> page_releasable;
};

// The first handler left unset, or nothing when all are set.
std::optional<std::string_view> missing_handler(const ShellHandlers& handlers);

// The page's whole content security policy: the base followed by a
// connect-src that names only the shell's command channel.
std::string page_content_security_policy(std::string_view base, std::string_view command_origin);

// Builds the shell and runs its event loop on the calling thread until
// exit_shell. `argc`/`argv` are only handed to the running instance when this
// launch is a second one. Answers the exit status (0 at once when another
// instance is already running and took over), or an error text when the
// shell, its start-up or its event loop could not start.
Result<int> run_shell(const ShellConfig& config, ShellHandlers handlers, int argc, char** argv);

// --- the main window: each does nothing while the window does not exist ------

bool window_is_minimised(Shell& shell);  // false when the desktop cannot tell
void unminimise_window(Shell& shell);
void show_window(Shell& shell);
void focus_window(Shell& shell);
// Hides the window. Once it has stayed hidden for a while and the
// page_releasable handler agrees, the shell releases the page with its
// browser processes; show_window loads it again.
void hide_window(Shell& shell);

// --- the page ------------------------------------------------------------------

// Sends an event to the page. Callable from any thread; never blocks on the
// page; dropped while no page listens (a released page included).
void emit_event(Shell& shell, std::string_view event, const std::string& payload_json);

// --- threads --------------------------------------------------------------------

// Runs `task` on the main thread, after whatever it is doing now. Callable
// from any thread; never blocks. Dropped when the shell is gone.
void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task);

// --- the tray ------------------------------------------------------------------

// Builds the tray icon and its menu, once.
Status build_tray(Shell& shell, const TrayConfig& config);

// Sets the check mark of a check entry; nothing while there is no tray.
void set_tray_checked(Shell& shell, std::string_view id, bool checked);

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
