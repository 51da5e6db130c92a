#pragma once
// The tray icon and its menu: "Open Plinkmoor", "Keyboard sounds" (a check
// item), a separator and "Quit Plinkmoor".

#include <memory>
#include <span>
#include <string_view>

#include "result.h"
#include "shared.h"
#include "shell.h"

// The tray's built-in record, without handlers: identifier, image, tooltip and
// the four menu entries, "Keyboard sounds" checked when `enabled`.
TrayConfig tray_record(bool enabled, std::span<const unsigned char> png);

// Start-up step 6: builds the tray with its handlers and answers the
// "Keyboard sounds" item for `sounds_item`.
Result<std::shared_ptr<TrayItem>> build_tray(const Shell& shell, const std::shared_ptr<Shared>& shared, bool enabled,
                                             std::span<const unsigned char> png);

// The menu-event handler: `open` shows the window, `sounds` toggles sounds,
// `quit` ends the program with status 0; other identifiers do nothing.
void handle_tray_menu(const Shell& shell, Shared& shared, std::string_view id);

// The icon-event handler: a released left click shows the window; every other
// pointer event is ignored.
void handle_tray_icon(const Shell& shell, const TrayIconEvent& event);

// Flips `enabled` through the settings update; on failure the page gets
// `app-error` with the update's text and the settings stay as they were.
void toggle_sounds(const Shell& shell, Shared& shared);
