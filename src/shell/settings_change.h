#pragma once
// The one way the running program changes the settings: through the store's
// update, with its effects on this desktop (the login item, the tray's
// "Keyboard sounds" mark, the page's `settings` event, whether a full-screen
// app makes it quiet).

#include <nlohmann/json.hpp>

#include "result.h"
#include "settings/settings.h"
#include "shared.h"
#include "shell/shell.h"

// The tray's "Keyboard sounds" check item.
inline constexpr std::string_view SOUNDS_MENU_ID = "sounds";

// While launch at login is on, writes the login item again, so that one an
// earlier version wrote starts the program the way this version does.
Status renew_login_item(Shell& shell, Shared& shared);

// Merges `patch` into the settings and applies the result (update_settings).
Result<Settings> change_settings(Shell& shell, Shared& shared, const nlohmann::json& patch);
