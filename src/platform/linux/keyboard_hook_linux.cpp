// The global keyboard hook on Linux, from one of two sources.
//
// XInput2: raw key events selected on the root window reach us for every X11
// application's keys, whatever has the focus, with no grab and no root rights.
// They carry no auto-repeats; a release may come twice (seen with `xdotool
// keyup shift`), which the dispatcher filters. Under Wayland only XWayland
// windows' keys arrive.
//
// evdev: the kernel's keyboards themselves (evdev_listener), for Wayland.

#include "platform/linux/keyboard_hook_linux.h"

#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/linux/evdev_keys.h"
#include "platform/thread_name.h"

namespace {

// X keycodes are evdev codes shifted by 8 (the evdev keycode set of xkb).
constexpr int X_KEYCODE_OFFSET = 8;

constexpr char INPUT_FOLDER[] = "/dev/input";

void report(std::promise<HookReport>& ready, bool installed, std::string_view notice) {
  try {
    ready.set_value(HookReport{installed, std::string(notice)});
  } catch (const std::future_error&) {
    // Nobody is waiting any more.
  }
}

// Our own connection, so the hook never shares one with the window's toolkit.
// Returns the XInput opcode, or 0 when there is no display or no XInput 2.
int open_raw_key_events(Display*& display) {
  display = XOpenDisplay(nullptr);
  if (!display) return 0;
  int opcode = 0, first_event = 0, first_error = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2) {
    XCloseDisplay(display);
    display = nullptr;
    return 0;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  // Master devices only: every physical key once, whichever keyboard it is on.
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  // The selection is in force before we report ready.
  XSync(display, False);
  return opcode;
}

void deliver(const KeySink& sink, const XIRawEvent& raw, bool up) noexcept {
  sink.notified();
  if (const auto key = pc_scan_code_for_evdev(static_cast<unsigned>(raw.detail - X_KEYCODE_OFFSET)))
    sink.key(KeyMessage{key->scan_code, key->extended, up});
}

// Reports whether XInput2 started (with `notice` either way), then serves it.
void run_xinput2(std::promise<HookReport>& ready, const KeySink& sink, std::string_view notice,
                 std::string_view failure) {
  Display* display = nullptr;
  const int opcode = open_raw_key_events(display);
  report(ready, opcode != 0, opcode != 0 ? notice : failure);
  if (opcode == 0) return;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie& cookie = event.xcookie;
    if (cookie.type != GenericEvent || cookie.extension != opcode || !XGetEventData(display, &cookie)) continue;
    if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease)
      deliver(sink, *static_cast<const XIRawEvent*>(cookie.data), cookie.evtype == XI_RawKeyRelease);
    XFreeEventData(display, &cookie);
  }
}

}  // namespace

void run_linux_key_hook(std::promise<HookReport> ready, KeySink sink, KeySource source, EvdevListener evdev) {
  if (source == KeySource::evdev) {
    const bool opened = static_cast<bool>(open_evdev_listener(evdev));
    if (opened && !evdev_permission_denied(evdev)) {
      report(ready, true, {});
      for (;;) serve_evdev_once(evdev, sink, -1);
    }
    const bool refused = opened && evdev_permission_denied(evdev);
    close_evdev_listener(evdev);
    if (refused) return run_xinput2(ready, sink, SOME_APPS_ONLY_TEXT, NO_APPS_TEXT);
  }
  run_xinput2(ready, sink, {}, {});
}

void run_keyboard_hook(std::promise<HookReport> ready, KeySink sink) {
  name_this_thread("keyboard-hook");
  const KeySource source = session_key_source(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
  run_linux_key_hook(std::move(ready), sink, source, EvdevListener{kernel_evdev_system(), INPUT_FOLDER});
}
