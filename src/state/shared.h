#pragma once
// The one native state record, created once at start-up and shared by the
// shell's handlers (commands, tray and window) and the keystroke dispatcher.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "packs/pack_shelf.h"
#include "settings/settings.h"
#include "sounds/sound_library.h"

struct AudioEngine;
struct WindowProcess;

struct Shared {
  SettingsStore settings;  // the settings path and the record behind its own lock
  SoundLibrary sounds;     // the user's own sounds, behind their own lock
  PackShelf packs;         // the imported sound packs, behind their own lock

  std::mutex hook_error_lock;  // guards both texts below
  std::string hook_error;      // empty while the keyboard listener works
  std::string hook_notice;     // the listener works, but hears only some applications' keys, and why

  std::mutex settings_notice_lock;  // guards the text below
  // Said once when a save kept a settings file that did not load as
  // settings.json.bad; answered by get_state for a page that starts later.
  std::string settings_notice;

  std::shared_ptr<AudioEngine> audio;  // absent without native playback; fixed at creation

  // The window process's record, set once right after start-up; read on the
  // main thread only (other threads emit through their own reference).
  std::shared_ptr<WindowProcess> window;

  // Written by the window-event handler, read by the dispatcher; no ordering
  // needed. False until the toolkit says the window has the keyboard: a window
  // shown but refused the focus (focus-stealing prevention, a start at login)
  // must not silence every key.
  std::atomic<bool> window_focused{false};

  // Both written on the main thread. `fullscreen_in_front` is the OS's answer
  // (another program's full-screen window is in front); `quiet` is what the
  // dispatcher reads: that answer while the quietFullscreen setting is on.
  std::atomic<bool> fullscreen_in_front{false};
  std::atomic<bool> quiet{false};
  // A page is loaded (its first call is get_state) until the shell releases
  // it: while it is, every sound's bank is held for the studio to play.
  std::atomic<bool> page_open{false};
};

std::string read_hook_error(Shared& shared);
void set_hook_error(Shared& shared, std::string_view text);
std::string read_hook_notice(Shared& shared);
void set_hook_notice(Shared& shared, std::string_view text);
std::string read_settings_notice(Shared& shared);
void set_settings_notice(Shared& shared, std::string_view text);
