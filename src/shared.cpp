/*
 * Reads shared state under its locks and builds the callbacks that carry a settings change to the
 * tray and page.
 */
#include "shared.h"

std::string read_hook_error(Shared& shared) {
  std::lock_guard lock(shared.hook_error_lock);
  return shared.hook_error;
}

SettingsEffects settings_effects(Shared& shared, std::function<Status(bool)> set_login_item, const Emitter& emitter) {
  SettingsEffects effects;
  effects.set_login_item = std::move(set_login_item);
  effects.set_sounds_checked = [&shared](bool enabled) {
    std::shared_ptr<TrayItem> item;
    {
      // Only the pointer copy is locked; that copy keeps the item alive while set_checked runs.
      std::lock_guard lock(shared.sounds_item_lock);
      item = shared.sounds_item;
    }
    if (item && item->set_checked) item->set_checked(enabled);
  };
  effects.announce = [emit = emitter.emit_all](const Settings& settings) {
    if (emit) emit("settings", serialize_settings(settings));
  };
  return effects;
}
