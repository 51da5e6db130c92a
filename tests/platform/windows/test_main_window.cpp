// The main window on Win32, with the shell's window rules over it.

#include <gtest/gtest.h>

#include "platform/windows/windows_test_support.h"
#include "shell/window.h"
#include "shell/windows/shell_windows.h"
#include "vocabulary/config.h"

using namespace std::chrono_literals;

namespace {

// Creating and destroying a window costs Wine seconds; the tests share one,
// the record test first while it still has its first size.
struct MainWindowTest : ::testing::Test {
  static inline std::vector<WindowEvent> events;
  static inline std::vector<RECT> content;
  static inline std::shared_ptr<MainWindow> window;
  static inline HWND hwnd = nullptr;

  static void SetUpTestSuite() {
    MainWindowHandlers handlers;
    handlers.on_event = [](const WindowEvent& event) { events.push_back(event); };
    handlers.on_content_resized = [](const RECT& client) { content.push_back(client); };
    auto created = create_main_window(config::main_window, LoadIconW(nullptr, IDI_APPLICATION),
                                      LoadIconW(nullptr, IDI_APPLICATION), handlers);
    if (!created) return;
    window = *created;
    hwnd = main_window_handle(*window);
    pump_messages_until([] { return false; }, 100ms);
  }
  static void TearDownTestSuite() { window.reset(); }

  void SetUp() override {
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    pump_messages_until([] { return false; }, 50ms);
    events.clear();
  }

  int count(WindowEvent::Kind kind) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](auto& e) { return e.kind == kind; }));
  }

  // The shell as the window rules see it: this window is its main window.
  Shell& shell() {
    static Shell s;
    s.window_handle.store(hwnd);
    return s;
  }
};

}  // namespace

TEST_F(MainWindowTest, IsBuiltFromTheWindowRecord) {
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Plinkmoor");
  const UINT dpi = GetDpiForWindow(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right - client.left, MulDiv(1200, dpi, 96));
  EXPECT_EQ(client.bottom - client.top, MulDiv(860, dpi, 96));
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_EQ(style & bit, bit);
  EXPECT_FALSE(style & WS_MAXIMIZE);
  EXPECT_FALSE(GetWindowLongW(hwnd, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);

  // Centred on the work area of its monitor.
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  EXPECT_NEAR((outer.left + outer.right) / 2.0, (monitor.rcWork.left + monitor.rcWork.right) / 2.0, 1.0);
  EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (monitor.rcWork.top + monitor.rcWork.bottom) / 2.0, 1.0);
}

TEST_F(MainWindowTest, KeepsItsMinimumInnerSize) {
  const UINT dpi = GetDpiForWindow(hwnd);
  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT minimum{0, 0, MulDiv(760, dpi, 96), MulDiv(640, dpi, 96)};
  AdjustWindowRectExForDpi(&minimum, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER));
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_GE(client.right, MulDiv(760, dpi, 96));
  EXPECT_GE(client.bottom, MulDiv(640, dpi, 96));
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back().right, client.right);  // the page follows the window
}

TEST_F(MainWindowTest, ClosingOnlyHidesAndTheWindowComesBack) {
  Shared shared;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  ASSERT_EQ(count(WindowEvent::Kind::close_requested), 1);
  handle_window_event(shell(), shared, events.back());
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  show_main_window(shell());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(MainWindowTest, MinimisingHidesAndShowingRestores) {
  Shared shared;
  ShowWindow(hwnd, SW_MINIMIZE);
  pump_messages_until([] { return false; }, 100ms);
  ASSERT_GE(count(WindowEvent::Kind::resized), 1);
  for (const auto& event : std::vector<WindowEvent>(events)) handle_window_event(shell(), shared, event);
  EXPECT_FALSE(IsWindowVisible(hwnd));

  show_main_window(shell());
  pump_messages_until([] { return false; }, 100ms);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(MainWindowTest, FocusChangesAreReported) {
  // (Hiding and destroying windows costs Wine about two seconds each without a
  // window manager, so the other window stays until the suite ends.)
  Shared shared;
  static HWND other =
      CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ShowWindow(other, SW_SHOW);  // another program's window takes the focus
  pump_messages_until([] { return false; }, 100ms);
  SetForegroundWindow(hwnd);
  pump_messages_until([] { return false; }, 100ms);
  std::vector<bool> focus;
  for (const auto& event : events) {
    if (event.kind != WindowEvent::Kind::focus_changed) continue;
    focus.push_back(event.focused);
    handle_window_event(shell(), shared, event);
    if (focus.size() == 1) {
      EXPECT_FALSE(shared.window_focused.load());
    }
  }
  EXPECT_EQ(focus, (std::vector<bool>{false, true}));
  EXPECT_TRUE(shared.window_focused.load());
}

// A hidden window has no keyboard focus, whatever activation messages came;
// showing it reports what Windows actually did with the focus.
TEST_F(MainWindowTest, HidingClearsTheFocusAndShowingReportsTheForeground) {
  Shared shared;
  EXPECT_FALSE(shared.window_focused.load());  // until Windows says otherwise
  shared.window_focused = true;
  hide_window(shell());
  pump_messages_until([] { return false; }, 100ms);
  for (const auto& event : events) handle_window_event(shell(), shared, event);
  EXPECT_FALSE(shared.window_focused.load());

  events.clear();
  std::vector<bool> reported;
  Shell& s = shell();
  s.handlers.window_event = [&](Shell&, const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::focus_changed) reported.push_back(event.focused);
  };
  show_main_window(s);
  s.handlers.window_event = nullptr;
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), GetForegroundWindow() == hwnd);
}

TEST_F(MainWindowTest, HidingTwiceAndAMissingWindowAreHarmless) {
  hide_window(shell());
  hide_window(shell());
  EXPECT_FALSE(IsWindowVisible(hwnd));
  Shell none;
  hide_window(none);
  show_main_window(none);
}
