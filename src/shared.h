#pragma once
// The one native state record, created once at start-up and shared by the
// shell (commands, tray and window handlers) and the keystroke dispatcher.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "settings.h"

struct AudioEngine;

// The tray menu's "Keyboard sounds" check item, as the tray built it.
struct TrayItem {
  std::function<void(bool checked)> set_checked;
};

// How native code reaches the page. Emission never reports failure.
struct Emitter {
  // To every window.
  std::function<void(std::string_view event, const std::string& payload_json)> emit_all;
  // To one window, by label.
  std::function<void(std::string_view window, std::string_view event, const std::string& payload_json)> emit_to;
};

struct Shared {
  SettingsStore settings;  // the settings path and the record behind its own lock

  std::mutex hook_error_lock;
  std::string hook_error;  // empty while the keyboard listener works

  std::mutex sounds_item_lock;
  std::shared_ptr<TrayItem> sounds_item;  // set once during start-up

  std::shared_ptr<AudioEngine> audio;  // absent without native playback; fixed at creation

  // Written by the window-event handler, read by the dispatcher; no ordering needed.
  std::atomic<bool> window_focused{true};
};

std::string read_hook_error(Shared& shared);

// The effects of a settings update in the running program: the login item,
// the tray check mark and the `settings` event.
SettingsEffects settings_effects(Shared& shared, std::function<Status(bool)> set_login_item, const Emitter& emitter);
