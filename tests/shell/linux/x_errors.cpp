#include "shell/linux/x_errors.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

namespace {

thread_local bool vanished = false;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    vanished = true;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  // Anything else is a fault of the test itself; say so and let its checks fail.
  std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
  return 0;
}

}  // namespace

void tolerate_vanished_windows() {
  static std::once_flag installed;
  std::call_once(installed, [] { XSetErrorHandler(on_x_error); });
}

bool window_vanished_since_last_check() {
  const bool was = vanished;
  vanished = false;
  return was;
}
