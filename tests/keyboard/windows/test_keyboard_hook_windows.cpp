// The whole listener with the real low-level hook: keys injected with
// SendInput go through the hook callback and come out of the dispatcher.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/key_sender_slot.h"
#include "keyboard/keyboard_listener.h"
#include "keyboard/keystroke_lines.h"

// Last: windows.h defines macros that clash with ordinary names.
#include <windows.h>

namespace {

INPUT by_scan_code(WORD scan_code, bool extended, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = scan_code;
  input.ki.dwFlags = KEYEVENTF_SCANCODE | (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
  return input;
}

// Only a virtual-key code: the hook sees scan code 0.
INPUT by_virtual_key(WORD virtual_key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// Injected input reaches low-level hooks through the desktop's input queue;
// under Wine the desktop process leaves once no window has been shown for a
// while, and keys sent then reach no hook. A window of our own, shown in
// front, keeps it there, as a user's desktop always is.
HWND show_a_window() {
  HWND window = CreateWindowExW(0, L"STATIC", L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) SetForegroundWindow(window);
  return window;
}

}  // namespace

TEST(KeyboardHookWindows, InjectedKeysReachTheDispatcher) {
  HWND window = show_a_window();
  ASSERT_NE(window, nullptr);
  auto shared = std::make_shared<Shared>();
  shared->window_focused = false;
  auto received = std::make_shared<Received>();
  const std::uint64_t events_before = read_hook_event_count();
  start_keyboard_listener(shared, recording(received));
  ASSERT_EQ(read_hook_error(*shared), "");

  std::vector<INPUT> inputs = {
      by_scan_code(0x1E, false, false),
      by_scan_code(0x1E, false, false),  // a repeat
      by_scan_code(0x1E, false, true),
      by_virtual_key(VK_RETURN, false),
      by_virtual_key(VK_RETURN, true),
      by_scan_code(0x1D, true, false),
      by_scan_code(0x1D, true, true),
      // Alt makes the next key a system key (WM_SYSKEYDOWN / WM_SYSKEYUP).
      by_virtual_key(VK_MENU, false),
      by_scan_code(0x2C, false, false),
      by_scan_code(0x2C, false, true),
      by_virtual_key(VK_MENU, true),
  };
  ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
  const std::vector<std::string> expected = {
      "KeyA down",       "KeyA up",      "Enter down large", "Enter up large", "ControlRight down",
      "ControlRight up", "AltLeft down", "KeyZ down",        "KeyZ up",        "AltLeft up"};
  EXPECT_EQ(received->settle(expected.size()), expected);
  EXPECT_EQ(read_hook_event_count() - events_before, inputs.size());

  // The ISO key and the Japanese keys sound; media keys, whether sent by scan
  // code with E0 or by virtual-key code alone, do not type and stay silent;
  // Pause is not NumLock.
  {
    std::lock_guard held(received->lock);
    received->lines.clear();
  }
  std::vector<INPUT> more;
  for (const WORD scan_code : {0x56, 0x73, 0x7D}) {
    more.push_back(by_scan_code(scan_code, false, false));
    more.push_back(by_scan_code(scan_code, false, true));
  }
  for (const WORD media : {VK_VOLUME_UP, VK_MEDIA_PLAY_PAUSE, VK_BROWSER_BACK}) {
    more.push_back(by_virtual_key(media, false));
    more.push_back(by_virtual_key(media, true));
  }
  more.push_back(by_scan_code(0x30, true, false));
  more.push_back(by_scan_code(0x30, true, true));
  more.push_back(by_virtual_key(VK_PAUSE, false));
  more.push_back(by_virtual_key(VK_PAUSE, true));
  ASSERT_EQ(SendInput(static_cast<UINT>(more.size()), more.data(), sizeof(INPUT)), more.size());
  const std::vector<std::string> typed = {"IntlBackslash down", "IntlBackslash up", "IntlRo down", "IntlRo up",
                                          "IntlYen down",       "IntlYen up",       "Pause down",  "Pause up"};
  EXPECT_EQ(received->settle(typed.size()), typed);
  DestroyWindow(window);
}
