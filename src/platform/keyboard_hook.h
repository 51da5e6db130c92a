#pragma once
// The OS's global keyboard hook, one implementation per OS. Each reports key
// transitions as PC scan codes with the E0 (extended) flag, the way the Windows
// low-level hook does, so one name table serves every OS.

#include <future>
#include <string>

#include "vocabulary/key_message.h"

// Where the hook hands what it hears. Both run inside the OS's delivery of a
// key: no lock, no blocking, no exception.
struct KeySink {
  void (*notified)() noexcept;               // every notification, before anything else
  void (*key)(KeyMessage message) noexcept;  // each key transition
  // The session was locked or unlocked: releases made meanwhile never reached
  // the hook. Only where the OS tells (Windows); X11 has no such signal.
  void (*session_changed)() noexcept;
};

// What the hook thread reports once it has tried to install its hook.
struct HookReport {
  bool installed = false;
  // Installed: empty, or that only some applications' keys are heard and what
  // the user can do about it. Not installed: why, when the OS can tell.
  std::string notice;
};

// The body of the thread "keyboard-hook": names the thread, installs the hook,
// reports on `ready`, then hands every key notification to `sink` for the
// life of the process. Returns only when the hook could not be installed.
void run_keyboard_hook(std::promise<HookReport> ready, KeySink sink);

// The class of the message-only window through which the Windows hook thread
// hears session changes (WM_WTSSESSION_CHANGE).
inline constexpr wchar_t SESSION_WATCH_CLASS[] = L"PlinkmoorSessionWatch";
