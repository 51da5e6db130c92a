/*
 * Carries a settings change to everything outside the store, whether it came as a patch or from
 * the file on disk. Both routes build the same effects: update_settings is handed them, while a
 * file reload runs them here. Each route then recomputes quiet and asks the engine, if there is
 * one, to render.
 */
#include "shell/settings_change.h"

#include <iostream>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "shell/quiet.h"
#include "shell/tray_sounds.h"
#include "shell/window_process.h"
#include "vocabulary/json_text.h"

namespace {

// What a settings change does outside the store, whichever way it came.
SettingsEffects effects_of_a_change(Shell& shell, Shared& shared) {
  // The lambdas hold references to the shell and the shared state, so the effects must not outlive
  // either.
  SettingsEffects effects;
  effects.set_login_item = [&shell](bool enable) { return set_login_item(shell, enable); };
  effects.set_sounds_checked = [&shell](bool enabled) { set_tray_checked(shell, SOUNDS_MENU_ID, enabled); };
  effects.announce = [&shared](const Settings& settings) {
    emit_event(shared, "settings", serialize_settings(settings));
  };
  effects.notice = [&shared](const std::string& text) {
    std::cerr << "settings: " << text << std::endl;
    set_settings_notice(shared, text);
    emit_event(shared, "notice", json_text(text));
  };
  return effects;
}

}  // namespace

Result<Settings> change_settings(Shell& shell, Shared& shared, const nlohmann::json& patch) {
  // Read before the update replaces it: the tray needs both the old and the new sound to move its
  // mark.
  const std::string sound_before = read_current(shared.settings).sound;
  auto updated = update_settings(shared.settings, patch, effects_of_a_change(shell, shared));
  if (updated) {
    show_selected_sound(shell, sound_before, updated->sound);
    refresh_quiet(shell, shared);
  }
  // A newly selected sound is rendered at once, whether or not a page is open.
  if (updated && shared.audio) ask_for_render(*shared.audio);
  return updated;
}

Status renew_login_item(Shell& shell, Shared& shared) {
  const auto settings = snapshot_settings(shared.settings);
  // Unreadable settings and startup being off both count as success: nothing is written, and no
  // existing login item is removed.
  if (!settings || !settings->startup) return success();
  return set_login_item(shell, true);
}

void settings_file_changed(Shell& shell, Shared& shared) {
  const Settings before = read_current(shared.settings);
  const auto reloaded = reload_settings(shared.settings);
  if (!reloaded) return;
  const SettingsEffects effects = effects_of_a_change(shell, shared);
  // Touched only when startup differs; a failure is logged and the remaining effects still run.
  if (reloaded->startup != before.startup)
    if (const Status login = effects.set_login_item(reloaded->startup); !login)
      std::cerr << "login item: " << login.error << std::endl;
  effects.set_sounds_checked(reloaded->enabled);
  show_selected_sound(shell, before.sound, reloaded->sound);
  effects.announce(*reloaded);
  refresh_quiet(shell, shared);
  if (shared.audio) ask_for_render(*shared.audio);
}
