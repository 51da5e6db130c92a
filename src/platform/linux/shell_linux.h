#pragma once
// The pieces of the Linux shell (GTK 3, WebKitGTK 4.1, AppIndicator) that its
// files share. Everything here runs on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "result.h"
#include "shell.h"

// The page is served from the embedded files under this origin; commands
// travel to the command channel's origin, a scheme of its own.
inline constexpr std::string_view PAGE_SCHEME = "plinkmoor";
inline constexpr std::string_view PAGE_ORIGIN = "plinkmoor://localhost";
inline constexpr std::string_view CHANNEL_SCHEME = "ipc";
inline constexpr std::string_view CHANNEL_ORIGIN = "ipc://localhost";

struct PageOptions {
  std::string content_security_policy;
  bool automation = false;  // WebDriver may drive the view (test builds only)
  std::function<CommandAnswer(const CommandCall&)> command;
};

// Registers the two schemes and creates the web view with the script
// interface injected, navigation confined to the page and the policies of a
// background page (autoplay, timers at full speed while hidden).
WebKitWebView* create_page_view(const PageOptions& options);

// Pushes one event into the page; a page that is not listening drops it.
void deliver_event(WebKitWebView* view, std::string_view event, const std::string& payload_json);

// A command request is taken only from the program's own page: the Origin
// header names it and the requesting view shows it.
bool is_own_page_request(std::optional<std::string_view> origin, std::string_view view_uri);

// The page file a page-scheme path names: "" and "/" are the entry file.
std::string page_file_for_path(std::string_view path, std::string_view entry);

// --- tray -------------------------------------------------------------------

// Decodes PNG bytes; on failure answers null with the reason in `error`.
GdkPixbuf* decode_png(std::span<const unsigned char> png, std::string& error);

// Builds the AppIndicator (StatusNotifierItem), falling back to an XEmbed
// icon where no StatusNotifier host runs.
Result<Tray> build_linux_tray(const TrayConfig& config, std::string_view identifier);

// Takes the icon out of the panel; called as the program ends.
void remove_linux_tray();

// --- desktop services ---------------------------------------------------------

// Opens `url` with the desktop's default handler through GIO (no shell involved).
Status open_url_linux(std::string_view url);

// The Exec= value that starts `executable` with no arguments: quoted, with the
// quoting, field-code and string escapes the Desktop Entry format requires.
std::string desktop_exec_value(const std::string& executable);

// The XDG autostart entry for this program: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
std::filesystem::path autostart_entry_path(std::string_view identifier);

// Writes (atomically) or removes the autostart entry naming this executable.
Status set_autostart(bool enable, std::string_view identifier, std::string_view name);
