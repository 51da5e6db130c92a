// The global keyboard hook on X11: XInput2 raw key events selected on the root
// window reach us for every application's keys, whatever has the focus, with
// no grab and no root rights. They carry no auto-repeats; a release may come
// twice (seen with `xdotool keyup shift`), which the dispatcher filters.

#include "platform/keyboard_hook.h"

#include <pthread.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/linux/evdev_keys.h"
#include "platform/thread_name.h"

namespace {

// X keycodes are evdev codes shifted by 8 (the evdev keycode set of xkb).
constexpr int X_KEYCODE_OFFSET = 8;

void report(std::promise<bool>& ready, bool installed) {
  try {
    ready.set_value(installed);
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

}  // namespace

void run_keyboard_hook(std::promise<bool> ready, KeySink sink) {
  name_this_thread("keyboard-hook");
  Display* display = nullptr;
  const int opcode = open_raw_key_events(display);
  report(ready, opcode != 0);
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
