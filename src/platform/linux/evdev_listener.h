#pragma once
// Every keyboard under a folder of input devices (/dev/input), read on one
// thread with poll. The folder is watched with inotify rather than udev: the
// descriptor joins the same poll, it needs no library or udev daemon (a
// container, a minimal system), and IN_ATTRIB also tells when udev grants
// access to a node it created moments before.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/keyboard_hook.h"
#include "platform/linux/evdev_device.h"
#include "vocabulary/result.h"

struct EvdevListener {
  EvdevSystem system;
  std::string folder;
  int watch_fd = -1;
  std::map<std::string, EvdevDevice> keyboards;  // open keyboards by entry name ("event3")
  std::set<std::string> refused;                 // entries we may not open (EACCES, EPERM)
  std::vector<pollfd> polled;                    // reused by each round
};

// Watches the folder and opens every keyboard in it. Fails when the folder
// cannot be watched; a folder without keyboards is fine (one may come later).
Status open_evdev_listener(EvdevListener& listener);

// No keyboard is open, and some device could not be opened for lack of
// permission: the user is not allowed to read input devices.
bool evdev_permission_denied(const EvdevListener& listener);

// Waits up to `timeout_ms` (-1: no limit) and handles what came: keys from
// the keyboards, keyboards plugged in or gone.
void serve_evdev_once(EvdevListener& listener, const KeySink& sink, int timeout_ms);

// Closes every descriptor.
void close_evdev_listener(EvdevListener& listener);
