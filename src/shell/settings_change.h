#pragma once
// The one way the running program changes the settings: through the store's
// update, with its effects on this desktop (the login item, the tray's
// "Keyboard sounds" mark and its mark on the selected sound, the page's
// `settings` event, whether a full-screen app makes it quiet).

#include <nlohmann/json.hpp>

#include "settings/settings.h"
#include "shell/shell.h"
#include "state/shared.h"
#include "vocabulary/result.h"

// The tray's "Keyboard sounds" check item.
inline constexpr std::string_view SOUNDS_MENU_ID = "sounds";

// While launch at login is on, writes the login item again, so that one an
// earlier version wrote starts the program the way this version does.
Status renew_login_item(Shell& shell, Shared& shared);

// Merges `patch` into the settings and applies the result (update_settings).
// When the save kept a file that did not load as settings.json.bad, says so
// once: a "settings: " line on standard error, the `notice` event to the
// page, and get_state's `settingsNotice`.
Result<Settings> change_settings(Shell& shell, Shared& shared, const nlohmann::json& patch);

// The settings file changed on disk (the file watch): reads it again
// (reload_settings) and, when the record changed, applies it as a change
// from the page would be: the login item, the tray's marks, `settings` to the
// page and whether a full-screen app makes it quiet.
void settings_file_changed(Shell& shell, Shared& shared);
