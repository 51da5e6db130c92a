#pragma once
// The desktop shell: the main window hosting the embedded page, the command
// channel between page and native code, the tray, and the desktop services the
// program uses (single instance, login item, URL opener). One implementation
// per OS in src/platform/<os>/; everything product-specific sits above it
// (commands.h, window.h, tray.h, links.h) and reaches the shell only through
// the records below.
//
// Threads: run_shell and every handler run on the main thread. Only the
// Emitter may be called from other threads.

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
#include "shared.h"

// One call from the page. The page sends either JSON arguments or, for
// commands that take bulk data, a raw body with request headers.
struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // named arguments; empty with a raw body
  bool has_raw_body = false;
  std::span<const std::uint8_t> body;              // the raw bytes; valid during the call only
  std::map<std::string, std::string> headers;      // request headers, names in lower case

  // The header's value, by lower-case name.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The JSON text the page's call resolves with, or the plain text it rejects with.
using CommandAnswer = Result<std::string>;

// A call's JSON argument text as the named-argument object: empty text is no
// arguments; text that is not JSON, or not an object, is rejected with a text
// naming the command.
Result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text);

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
  // A menu entry was chosen. A check item's mark stays as it was: the handler
  // sets it through Tray::set_checked, so the mark never disagrees with the
  // state it shows.
  std::function<void(const std::string& id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// The built tray.
struct Tray {
  std::function<void(std::string_view id, bool checked)> set_checked;
};

// One window of the shell. Operations report failures as values; the
// window rules above ignore them.
struct ShellWindow {
  std::function<Result<bool>()> is_minimised;
  std::function<Status()> unminimise;
  std::function<Status()> show;
  std::function<Status()> focus;
  std::function<Status()> hide;
};

// What product code may ask of the running shell.
struct Shell {
  // The window with this label, if it exists.
  std::function<std::optional<ShellWindow>(std::string_view label)> window;
  // Events to the page. Callable from any thread; never blocks on the page.
  Emitter emitter;
  // Builds the tray icon and its menu; a failure is fatal at start-up.
  std::function<Result<Tray>(const TrayConfig&)> build_tray;
  // Opens an address in the user's default browser, without a command shell.
  std::function<Status(std::string_view url)> open_url;
  // Registers (true) or removes (false) this executable, without arguments,
  // as a program started when the user logs in.
  std::function<Status(bool enable)> set_login_item;
  // Ends the event loop; run_shell then answers `status`.
  std::function<void(int status)> exit;
};

// The shell's built-in configuration.
struct ShellConfig {
  std::string_view identifier;  // keys the single-instance guard
  config::WindowRecord window;
  std::span<const unsigned char> window_icon;  // PNG
  std::string_view content_security_policy_base;  // the shell appends connect-src for its channel
  std::string_view browser_arguments;             // switches for browser engines that take them
};

// What the shell calls, registered before it is built. Each gets the shell,
// which lives until the process ends.
struct ShellHandlers {
  // Another launch handed over its arguments and working directory; this
  // process is the running instance.
  std::function<void(const Shell&, const std::vector<std::string>& args, const std::string& cwd)> second_instance;
  // Runs once on the main thread after the shell exists and before the page
  // is served. An error is fatal: run_shell answers it without showing the page.
  std::function<Status(const Shell&)> startup;
  // Every command from the page; never throws.
  std::function<CommandAnswer(const Shell&, const CommandCall&)> command;
  // Every event of a window.
  std::function<void(const Shell&, const WindowEvent&)> window_event;
};

// The page's whole content security policy: the base followed by a
// connect-src that names only the shell's command channel.
std::string page_content_security_policy(std::string_view base, std::string_view command_origin);

// Builds the shell and runs its event loop on the calling thread until
// Shell::exit. `argc`/`argv` are only handed to the running instance when this
// launch is a second one. Answers the exit status (0 at once when another
// instance is already running and took over), or an error text when the
// shell, its start-up or its event loop could not start.
Result<int> run_shell(const ShellConfig& config, const ShellHandlers& handlers, int argc, char** argv);
