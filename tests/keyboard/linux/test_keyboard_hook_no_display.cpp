#include <gtest/gtest.h>

#include "keyboard/keyboard_listener.h"
#include "support/environment.h"

// Without an X display (a Wayland session without XWayland, a bare console)
// there is no hook, and the user is told to restart.
TEST(KeyboardHookWithoutDisplay, LeavesTheRestartSentenceAndNoListener) {
  ScopedEnvironment no_display("DISPLAY", nullptr);
  // An X11 session: a Wayland one would read the input devices instead.
  ScopedEnvironment no_wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnvironment x11_session("XDG_SESSION_TYPE", "x11");
  auto shared = std::make_shared<Shared>();
  start_keyboard_listener(shared, {});
  EXPECT_EQ(read_hook_error(*shared), "Global keyboard listener could not start. Restart Plinkmoor to try again.");
}
