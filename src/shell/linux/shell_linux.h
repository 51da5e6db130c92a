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
#include "shell/page_channel.h"
#include "shell/shell.h"

// The page is served from the embedded files under this origin; commands
// travel to the command channel's origin, a scheme of its own.
inline constexpr std::string_view PAGE_SCHEME = "plinkmoor";
inline constexpr std::string_view CHANNEL_SCHEME = "ipc";
inline constexpr PageOrigins LINUX_ORIGINS{"plinkmoor://localhost", "ipc://localhost"};

struct PageOptions {
  PageRules rules;
  bool automation = false;  // WebDriver may drive the view (test builds only)
};

// Creates the web view in a web context of its own, registers the two
// schemes there and injects the script interface, with navigation confined to
// the page and the policies of a background page (autoplay, timers at full
// speed while hidden). One view at a time.
WebKitWebView* create_page_view(const PageOptions& options);

// Destroys the view (taking it out of its window) and releases its web
// context, so the page's web and network processes end.
void release_page_view(WebKitWebView* view);

// Pushes one event into the page; a page that is not listening drops it.
void deliver_event(WebKitWebView* view, std::string_view event, const std::string& payload_json);

// --- tray -------------------------------------------------------------------

// Decodes PNG bytes; on failure answers null with the reason in `error`.
GdkPixbuf* decode_png(std::span<const unsigned char> png, std::string& error);

struct LinuxTrayHandlers {
  std::function<void(std::string_view id)> menu;
  std::function<void(const TrayIconEvent&)> icon;
};

// Builds the AppIndicator (StatusNotifierItem), falling back to an XEmbed
// icon where no StatusNotifier host runs. Once per process.
Status build_linux_tray(const TrayConfig& config, std::string_view identifier, LinuxTrayHandlers handlers);

// Sets a check entry's mark without reporting it as chosen; nothing before the tray exists.
void set_linux_tray_checked(std::string_view id, bool checked);

// Replaces the tooltip and the title; nothing before the tray exists.
void set_linux_tray_tooltip(std::string_view text);

// Takes the icon out of the panel; called as the program ends.
void remove_linux_tray();

// --- desktop services ---------------------------------------------------------

// Opens `url` with the desktop's default handler through GIO (no shell involved).
Status open_url_linux(std::string_view url);

// The Exec= value that starts `executable` with no arguments: quoted, with the
// quoting, field-code and string escapes the Desktop Entry format requires.
std::string desktop_exec_value(const std::string& executable);

// A Desktop Entry string value: backslash, newline, tab and carriage return escaped.
std::string desktop_string_value(const std::string& text);

// The program file to start, from what /proc/<pid>/exe reads for a running
// program: a " (deleted)" mark (the file was replaced while running, as by a
// package upgrade) names the file now at that path, or fails with a plain
// text when there is none.
Result<std::string> installed_executable(const std::string& running);

// The XDG autostart entry for this program: $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
std::filesystem::path autostart_entry_path(std::string_view identifier);

// Writes (atomically) or removes the autostart entry that starts this
// executable with the background argument.
Status set_autostart(bool enable, std::string_view identifier, std::string_view name);
