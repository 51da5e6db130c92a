#pragma once
// The tray icon and its menu: "Open Plinkmoor", "Keyboard sounds" (a check
// item), "Sound" (tray_sounds.h), a separator and "Quit Plinkmoor".

#include <span>
#include <string_view>

#include "shell/shell.h"
#include "state/shared.h"
#include "vocabulary/result.h"

// The tray's built-in record: identifier, image, tooltip and the five menu
// entries, "Keyboard sounds" checked when sounds are on and the selected
// sound marked, as the settings say.
TrayConfig tray_record(Shared& shared, std::span<const unsigned char> png);

// The menu-event handler: `open` shows the window, `sounds` toggles sounds,
// `quit` ends the program with status 0, a sound's entry selects it; other
// identifiers do nothing.
void handle_tray_menu(Shell& shell, Shared& shared, std::string_view id);

// The icon-event handler: a released left click shows the window; every other
// pointer event is ignored.
void handle_tray_icon(Shell& shell, Shared& shared, const TrayIconEvent& event);

// When the keyboard listener hears only some applications' keys, its notice
// becomes the tray's tooltip, where the user meets it without opening the window.
void show_hook_notice(Shell& shell, Shared& shared);

// Flips `enabled` through the settings update; on failure the page gets
// `app-error` with the update's text and the settings stay as they were.
void toggle_sounds(Shell& shell, Shared& shared);
