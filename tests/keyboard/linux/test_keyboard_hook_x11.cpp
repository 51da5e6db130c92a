// The whole listener on a real X server: another X client has the focus,
// xdotool types into it, and the dispatcher emits what was typed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "keyboard/key_sender_slot.h"
#include "keyboard/keyboard_listener.h"
#include "keyboard/keystroke_lines.h"

// Last: Xlib defines `Status` as a macro.
#include <X11/Xlib.h>

namespace {

// A small window of another X connection, mapped and given the input focus.
struct FocusedWindow {
  Display* display = nullptr;
  Window window = 0;

  FocusedWindow() {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask | KeyPressMask);
    XMapWindow(display, window);
    for (XEvent event; XNextEvent(display, &event), event.type != MapNotify;) {
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
  }
  ~FocusedWindow() {
    if (display) XCloseDisplay(display);
  }
  Window focus() const {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
  }
};

void type(const std::string& keys) {
  const std::string command = "xdotool key --delay 30 " + keys;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

TEST(KeyboardHookX11, KeysTypedIntoAnotherClientReachTheDispatcherOncePerTransition) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run inside scripts/test-env.sh";
  FocusedWindow other;
  ASSERT_TRUE(other.display);
  ASSERT_EQ(other.focus(), other.window);

  auto shared = std::make_shared<Shared>();
  shared->window_focused = false;
  auto received = std::make_shared<Received>();
  const std::uint64_t events_before = read_hook_event_count();
  start_keyboard_listener(shared, recording(received));
  ASSERT_EQ(read_hook_error(*shared), "");

  // 105 is Control_R's keycode: `xdotool key Control_R` also presses Control_L.
  type("a Return KP_Enter 105 Home");
  const std::vector<std::string> expected = {"KeyA down",
                                             "KeyA up",
                                             "Enter down large",
                                             "Enter up large",
                                             "NumpadEnter down large",
                                             "NumpadEnter up large",
                                             "ControlRight down",
                                             "ControlRight up",
                                             "Home down",
                                             "Home up"};
  EXPECT_EQ(received->settle(expected.size()), expected);
  EXPECT_GE(read_hook_event_count() - events_before, expected.size());
  EXPECT_EQ(other.focus(), other.window);

  // A second start is refused and the first listener carries on.
  auto second = std::make_shared<Shared>();
  start_keyboard_listener(second, {});
  EXPECT_EQ(read_hook_error(*second), "The keyboard listener is already running.");
  {
    std::lock_guard held(received->lock);
    received->lines.clear();
  }
  // 50 is Shift_L; a second release of a key that is up still reaches us.
  ASSERT_EQ(std::system("xdotool key --delay 30 b keydown 50 keyup 50 keyup 50"), 0);
  EXPECT_EQ(received->settle(4), (std::vector<std::string>{"KeyB down", "KeyB up", "ShiftLeft down", "ShiftLeft up"}));

  {
    std::lock_guard held(received->lock);
    received->lines.clear();
  }
  // The ISO key (less, 94), the Japanese keys (IntlRo 97, KanaMode 101, Convert
  // 100, NonConvert 102, IntlYen 132) and Pause (127) sound; Volume Up (123) and
  // Play/Pause (172) do not type and stay silent.
  type("94 123 97 101 100 172 102 132 127");
  EXPECT_EQ(received->settle(14),
            (std::vector<std::string>{"IntlBackslash down", "IntlBackslash up", "IntlRo down", "IntlRo up",
                                      "KanaMode down", "KanaMode up", "Convert down", "Convert up", "NonConvert down",
                                      "NonConvert up", "IntlYen down", "IntlYen up", "Pause down", "Pause up"}));
}
