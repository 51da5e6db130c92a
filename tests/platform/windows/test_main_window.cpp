// The window process's main window on Win32: built from the window record,
// reporting what happens to it (the resident's rules decide what follows).

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/windows/windows_test_support.h"
#include "vocabulary/config.h"
#include "window/windows/main_window_windows.h"

using namespace std::chrono_literals;

namespace {

// Creating and destroying a window costs Wine seconds; the tests share one,
// the record test first while it still has its first size.
struct MainWindowTest : ::testing::Test {
  // Filled by the handler for the whole suite; SetUp empties it, so a test sees only the events it
  // caused itself.
  static inline std::vector<WindowEvent> events;
  // Not emptied between tests, so only its last entry tells anything about the current size.
  static inline std::vector<RECT> content;
  static inline std::shared_ptr<MainWindow> window;
  static inline HWND hwnd = nullptr;

  static void SetUpTestSuite() {
    MainWindowHandlers handlers;
    handlers.on_event = [](const WindowEvent& event) { events.push_back(event); };
    handlers.on_content_resized = [](const RECT& client) { content.push_back(client); };
    auto created = create_main_window(config::main_window, LoadIconW(nullptr, IDI_APPLICATION),
                                      LoadIconW(nullptr, IDI_APPLICATION), handlers);
    // A failed creation leaves hwnd null, and the assertion in SetUp then fails each test instead
    // of letting it use a missing window.
    if (!created) return;
    window = *created;
    hwnd = main_window_handle(*window);
    // The condition is never true, so the pump can only end at its time limit. That gives messages
    // still under way after creation time to arrive.
    pump_messages_until([] { return false; }, 100ms);
  }
  static void TearDownTestSuite() { window.reset(); }

  // An earlier test may have left the shared window hidden, minimised or behind another one. It is
  // shown and brought forward first, and the events this causes are pumped through before the list
  // is cleared; clearing earlier would leave them to be counted in the test.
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

  // Returns copies, so the result stays usable after events is cleared.
  std::vector<WindowEvent> of_kind(WindowEvent::Kind kind) const {
    std::vector<WindowEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found), [kind](auto& e) { return e.kind == kind; });
    return found;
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
  // The record's sizes are for 96 dpi and are scaled to the window's own. At 144 dpi, 1200 x 860
  // becomes 1800 x 1290.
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
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // Centres are compared as doubles with one pixel to spare, because an odd difference in size
  // cannot be split evenly: a window 101 wide in an area 200 wide has 49 pixels on one side and 50
  // on the other.
  EXPECT_NEAR((outer.left + outer.right) / 2.0, (monitor.rcWork.left + monitor.rcWork.right) / 2.0, 1.0);
  EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (monitor.rcWork.top + monitor.rcWork.bottom) / 2.0, 1.0);
}

TEST_F(MainWindowTest, KeepsItsMinimumInnerSize) {
  const UINT dpi = GetDpiForWindow(hwnd);
  MINMAXINFO limits{};
  // Asks the window procedure for its limits directly, without resizing anything.
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  RECT minimum{0, 0, MulDiv(760, dpi, 96), MulDiv(640, dpi, 96)};
  // ptMinTrackSize is an outer size, so the frame and caption are added to the inner minimum. This
  // moves left and top below zero, which is why the width is right minus left and not just right.
  AdjustWindowRectExForDpi(&minimum, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW, dpi);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
  // 100 x 100 is far below the minimum, so the window has to hold its size against the request.
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER));
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_GE(client.right, MulDiv(760, dpi, 96));
  EXPECT_GE(client.bottom, MulDiv(640, dpi, 96));
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back().right, client.right);  // the page follows the window
}

TEST_F(MainWindowTest, ClosingIsReportedAndTheWindowStays) {
  // The default handling of WM_CLOSE destroys the window, so the window must answer it itself.
  // SendMessageW returns once it is handled; no pumping is needed.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(count(WindowEvent::Kind::close_requested), 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(MainWindowTest, MinimisingAndRestoringAreReported) {
  ShowWindow(hwnd, SW_MINIMIZE);
  pump_messages_until([] { return false; }, 100ms);
  auto resized = of_kind(WindowEvent::Kind::resized);
  ASSERT_FALSE(resized.empty());
  // One change may bring several resize events, so the last one is judged.
  EXPECT_TRUE(resized.back().minimised);
  events.clear();
  ShowWindow(hwnd, SW_RESTORE);
  pump_messages_until([] { return false; }, 100ms);
  resized = of_kind(WindowEvent::Kind::resized);
  ASSERT_FALSE(resized.empty());
  EXPECT_FALSE(resized.back().minimised);
  EXPECT_FALSE(IsIconic(hwnd));
}

TEST_F(MainWindowTest, FocusChangesAreReported) {
  // (Hiding and destroying windows costs Wine about two seconds each without a
  // window manager, so the other window stays until the suite ends.)
  static HWND other =
      CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  ShowWindow(other, SW_SHOW);  // another program's window takes the focus
  pump_messages_until([] { return false; }, 100ms);
  SetForegroundWindow(hwnd);
  pump_messages_until([] { return false; }, 100ms);
  std::vector<bool> focus;
  for (const auto& event : of_kind(WindowEvent::Kind::focus_changed)) focus.push_back(event.focused);
  // The whole sequence is compared: one loss, then one gain. A repeated report would fail here.
  EXPECT_EQ(focus, (std::vector<bool>{false, true}));
}

// A hidden window has no keyboard focus, whatever activation messages came.
TEST_F(MainWindowTest, HidingAndShowingAreReportedAndHidingClearsTheFocus) {
  ShowWindow(hwnd, SW_HIDE);
  pump_messages_until([] { return false; }, 100ms);
  auto visibility = of_kind(WindowEvent::Kind::visibility_changed);
  ASSERT_FALSE(visibility.empty());
  EXPECT_FALSE(visibility.back().visible);
  auto focus = of_kind(WindowEvent::Kind::focus_changed);
  ASSERT_FALSE(focus.empty());
  EXPECT_FALSE(focus.back().focused);

  // Without this the events from hiding would still be in the list when showing is checked.
  events.clear();
  ShowWindow(hwnd, SW_SHOW);
  pump_messages_until([] { return false; }, 100ms);
  visibility = of_kind(WindowEvent::Kind::visibility_changed);
  ASSERT_FALSE(visibility.empty());
  EXPECT_TRUE(visibility.back().visible);
}
