#include "shell/tray.h"

#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "shell/settings_change.h"
#include "shell/tray_sounds.h"
#include "shell/tray_tooltip.h"
#include "shell/window.h"
#include "shell/window_process.h"
#include "state/sound_lookup.h"
#include "vocabulary/config.h"
#include "vocabulary/json_text.h"

namespace {

constexpr std::string_view OPEN_ID = "open";
constexpr std::string_view QUIT_ID = "quit";

// `enabled` as the toggle sees it: a poisoned lock reads as true, so the
// toggle asks to turn sounds off, which the update then refuses with its text.
bool enabled_for_toggle(Shared& shared) {
  const auto settings = snapshot_settings(shared.settings);
  return !settings || settings->enabled;
}

// Selects the sound `entry_id` names through the settings update; on failure
// the page gets `app-error` with the update's text. A sound that no longer
// exists, or the one already selected, changes nothing. Answers whether
// `entry_id` was a sound's entry at all.
bool choose_sound_entry(Shell& shell, Shared& shared, std::string_view id) {
  const auto sound = sound_of_entry(id);
  if (!sound) return false;
  // The menu may have been drawn before the sound was deleted or removed.
  if (!sound_exists(shared, *sound) || read_current(shared.settings).sound == *sound) return true;
  if (const auto updated = change_settings(shell, shared, nlohmann::json{{"sound", *sound}}); !updated)
    emit_event(shared, "app-error", json_text(updated.error));
  return true;
}
}  // namespace

TrayConfig tray_record(Shared& shared, std::span<const unsigned char> png) {
  TrayConfig tray;
  tray.id = std::string(config::tray_id);
  tray.png = png;
  tray.tooltip = std::string(config::tray_tooltip);
  tray.menu = {
      {std::string(OPEN_ID), "Open Plinkmoor", MenuEntry::Kind::plain},
      {std::string(SOUNDS_MENU_ID), "Keyboard sounds", MenuEntry::Kind::check, true,
       read_current(shared.settings).enabled},
      sound_menu(shared),
      {"", "", MenuEntry::Kind::separator},
      {std::string(QUIT_ID), "Quit Plinkmoor", MenuEntry::Kind::plain},
  };
  tray.menu_on_left_click = false;
  return tray;
}

void handle_tray_menu(Shell& shell, Shared& shared, std::string_view id) {
  if (id == OPEN_ID)
    open_window(shell, shared);
  else if (id == SOUNDS_MENU_ID)
    toggle_sounds(shell, shared);
  else if (id == QUIT_ID)
    exit_shell(shell, 0);
  else
    choose_sound_entry(shell, shared, id);
}

void handle_tray_icon(Shell& shell, Shared& shared, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.state == TrayIconEvent::State::released)
    open_window(shell, shared);
}

void show_hook_notice(Shell& shell, Shared& shared) {
  if (!read_hook_notice(shared).empty()) refresh_tray_tooltip(shell, shared);
}

void toggle_sounds(Shell& shell, Shared& shared) {
  const nlohmann::json patch = {{"enabled", !enabled_for_toggle(shared)}};
  if (const auto updated = change_settings(shell, shared, patch); !updated)
    emit_event(shared, "app-error", json_text(updated.error));
}
