#pragma once
// Built-in configuration: everything but the settings is compiled in.

#include <string_view>

namespace config {

inline constexpr std::string_view product_name = "Plinkmoor";
inline constexpr std::string_view version = PLINKMOOR_VERSION;
inline constexpr std::string_view identifier = PLINKMOOR_ID;
inline constexpr std::string_view interface_entry = "index.html";
inline constexpr std::string_view main_window_label = "main";

// The login item starts the program with this argument: the window stays
// hidden and the page prepares the sounds out of sight.
inline constexpr std::string_view background_argument = "--background";

// Addresses of the page's two outside links; build settings.
inline constexpr std::string_view creator_url = PLINKMOOR_CREATOR_URL;
inline constexpr std::string_view kofi_url = PLINKMOOR_KOFI_URL;

// The page may only talk to the shell's own command channel. It may compile
// WebAssembly (the browser preview's synthesis module), never evaluate text.
inline constexpr std::string_view content_security_policy_base =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:;";

// The page starts audio without a gesture and keeps full-speed timers while
// hidden in the tray or covered, because it prepares sounds and answers keys
// in the background.
inline constexpr std::string_view browser_arguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--autoplay-policy=no-user-gesture-required --disable-background-timer-throttling "
    "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";

// A window the shell builds at start-up. Sizes are logical pixels.
struct WindowRecord {
  std::string_view label;
  std::string_view title;
  std::string_view entry;  // the embedded page file it shows
  int width;
  int height;
  int min_width;
  int min_height;
  bool centred;
  bool visible;
  bool focused;
  bool resizable;
  bool decorations;  // title bar and borders, with minimise, maximise and close buttons
  bool in_taskbar;
};

inline constexpr WindowRecord main_window{
    .label = main_window_label,
    .title = product_name,
    .entry = interface_entry,
    .width = 1200,
    .height = 860,
    .min_width = 760,
    .min_height = 640,
    .centred = true,
    .visible = true,
    .focused = true,
    .resizable = true,
    .decorations = true,
    .in_taskbar = true,
};

// A window hidden this long ends its process (and the page's browser
// processes with it); opening the window again starts a new one.
inline constexpr unsigned window_exit_delay_ms = 30 * 1000;

// The window process's program, beside the resident's ("plinkmoor-window.exe" on Windows).
inline constexpr std::string_view window_program_stem = "plinkmoor-window";

inline constexpr std::string_view tray_id = "main";
inline constexpr std::string_view tray_tooltip = "Plinkmoor \u00b7 keyboard sounds";
inline constexpr std::string_view tray_quiet_tooltip = "Plinkmoor \u00b7 quiet while a full-screen app is in front";
inline constexpr std::string_view tray_no_output_tooltip = "Plinkmoor \u00b7 no audio output";
inline constexpr std::string_view window_failed_tooltip = "Plinkmoor \u00b7 the window could not open: ";

}  // namespace config
