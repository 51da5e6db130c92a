/*
 * Describes the tray icon and its menu, has the shell build them, and acts on their events. The
 * identifiers tie the parts together: the record gives them to the menu entries, the menu handler
 * compares against them, and the check mark is set through the one for sounds. Showing the window,
 * quitting and reporting errors all go through the shell, whose optional calls are tested before
 * use.
 */
#include "tray.h"

#include <nlohmann/json.hpp>

#include "config.h"
#include "json_text.h"
#include "links.h"
#include "window.h"

namespace {

constexpr std::string_view OPEN_ID = "open";
constexpr std::string_view SOUNDS_ID = "sounds";
constexpr std::string_view QUIT_ID = "quit";

// `enabled` as the toggle sees it: a poisoned lock reads as true, so the
// toggle asks to turn sounds off, which the update then refuses with its text.
bool enabled_for_toggle(Shared& shared) {
  const auto settings = snapshot_settings(shared.settings);
  return !settings || settings->enabled;
}

}  // namespace

TrayConfig tray_record(bool enabled, std::span<const unsigned char> png) {
  TrayConfig tray;
  tray.id = std::string(config::tray_id);
  tray.png = png;
  tray.tooltip = std::string(config::tray_tooltip);
  tray.menu = {
      {std::string(OPEN_ID), "Open Plinkmoor", MenuEntry::Kind::plain},
      {std::string(SOUNDS_ID), "Keyboard sounds", MenuEntry::Kind::check, true, enabled},
      {"", "", MenuEntry::Kind::separator},
      {std::string(QUIT_ID), "Quit Plinkmoor", MenuEntry::Kind::plain},
  };
  // Leaves the left click to handle_tray_icon, which shows the window.
  tray.menu_on_left_click = false;
  return tray;
}

Result<std::shared_ptr<TrayItem>> build_tray(const Shell& shell, const std::shared_ptr<Shared>& shared, bool enabled,
                                             std::span<const unsigned char> png) {
  using Outcome = Result<std::shared_ptr<TrayItem>>;
  if (!shell.build_tray) return Outcome::fail("this desktop has no tray");
  TrayConfig config = tray_record(enabled, png);
  // Shared lives until the process ends; the tray holds a plain reference.
  Shared* state = shared.get();
  // Each handler holds its own copy of `shell`, because it runs after this call has returned and
  // the caller's reference may be gone.
  config.on_menu = [shell, state](const std::string& id) { handle_tray_menu(shell, *state, id); };
  config.on_icon = [shell](const TrayIconEvent& event) { handle_tray_icon(shell, event); };
  auto tray = shell.build_tray(config);
  if (!tray) return Outcome::fail(tray.error);
  auto item = std::make_shared<TrayItem>();
  // Keeps a copy of the tray's setter, so the item does not depend on the local `tray`. Without a
  // setter a call does nothing.
  item->set_checked = [set = tray->set_checked](bool checked) {
    if (set) set(SOUNDS_ID, checked);
  };
  return Outcome::ok(std::move(item));
}

void handle_tray_menu(const Shell& shell, Shared& shared, std::string_view id) {
  if (id == OPEN_ID) show_main_window(shell);
  else if (id == SOUNDS_ID) toggle_sounds(shell, shared);
  else if (id == QUIT_ID && shell.exit) shell.exit(0);
}

void handle_tray_icon(const Shell& shell, const TrayIconEvent& event) {
  // Only the release counts, so the press and release of one click do not show the window twice.
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.state == TrayIconEvent::State::released)
    show_main_window(shell);
}

void toggle_sounds(const Shell& shell, Shared& shared) {
  const bool enabled = enabled_for_toggle(shared);
  // The inner pair makes this a JSON object, not an array: with sounds on it is {"enabled":
  // false}. No other setting is named in it.
  const nlohmann::json patch = {{"enabled", !enabled}};
  const auto updated =
      update_settings(shared.settings, patch, settings_effects(shared, login_item_switch(shell), shell.emitter));
  if (updated) return;
  if (shell.emitter.emit_all)
    shell.emitter.emit_all("app-error", json_text(updated.error));
}
