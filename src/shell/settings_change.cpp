#include "shell/settings_change.h"

#include "shell/quiet.h"

Result<Settings> change_settings(Shell& shell, Shared& shared, const nlohmann::json& patch) {
  SettingsEffects effects;
  effects.set_login_item = [&shell](bool enable) { return set_login_item(shell, enable); };
  effects.set_sounds_checked = [&shell](bool enabled) { set_tray_checked(shell, SOUNDS_MENU_ID, enabled); };
  effects.announce = [&shell](const Settings& settings) {
    emit_event(shell, "settings", serialize_settings(settings));
  };
  auto updated = update_settings(shared.settings, patch, effects);
  if (updated) refresh_quiet(shell, shared);
  return updated;
}

Status renew_login_item(Shell& shell, Shared& shared) {
  const auto settings = snapshot_settings(shared.settings);
  if (!settings || !settings->startup) return success();
  return set_login_item(shell, true);
}
