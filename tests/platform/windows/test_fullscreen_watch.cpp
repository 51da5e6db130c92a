#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/fullscreen_watch.h"
#include "platform/windows/fullscreen_watch_windows.h"
#include "platform/windows/windows_test_support.h"

using namespace std::chrono_literals;

TEST(FullscreenWatchWine, TheShellsFullScreenStatesAndOnlyThoseMakeItQuiet) {
  struct Case {
    QUERY_USER_NOTIFICATION_STATE state;
    bool fullscreen;
  };
  const Case cases[] = {
      {QUNS_NOT_PRESENT, false},
      {QUNS_BUSY, true},
      {QUNS_RUNNING_D3D_FULL_SCREEN, true},
      {QUNS_PRESENTATION_MODE, true},
      {QUNS_ACCEPTS_NOTIFICATIONS, false},
      {QUNS_QUIET_TIME, false},
      {QUNS_APP, false},
  };
  for (const auto& c : cases) EXPECT_EQ(notification_state_is_fullscreen(c.state), c.fullscreen) << c.state;
}

TEST(FullscreenWatchWine, TheQueryAnswersAndTheForegroundHookAsksAgain) {
  const auto state = query_notification_state();
  ASSERT_TRUE(state) << state.error;
  EXPECT_GE(*state, QUNS_NOT_PRESENT);

  std::vector<bool> answers;
  auto watch = start_fullscreen_watch([&](bool fullscreen) { answers.push_back(fullscreen); });
  ASSERT_TRUE(watch) << watch.error;
  // The first answer comes at once; this desktop has no full-screen app.
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(fullscreen_checks(**watch), 1u);
  EXPECT_FALSE(start_fullscreen_watch([](bool) {}));  // one per process

  // Another window comes to the foreground: the hook asks again.
  auto open = [](const wchar_t* title) {
    return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
  };
  const HWND first = open(L"First");
  const HWND second = open(L"Second");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  pump_messages_until([] { return false; }, 300ms);
  const auto before = fullscreen_checks(**watch);
  const HWND target = first == GetForegroundWindow() ? second : first;
  SetForegroundWindow(target);
  const bool reported = pump_messages_until([&] { return fullscreen_checks(**watch) > before; }, 1500ms);
  EXPECT_EQ(GetForegroundWindow(), target);
  // Wine 8.0 moves the foreground but calls no out-of-context WinEvent hook for
  // it (seen here: the hook installs, the foreground changes, no call comes);
  // there the timer below is what notices.
  if (!running_on_wine())
    EXPECT_TRUE(reported) << "the foreground change was not reported";
  else if (!reported)
    std::printf("Wine did not report the foreground change to the WinEvent hook\n");
  // And the timer asks at least every FULLSCREEN_POLL_MS without any change.
  const auto checks = fullscreen_checks(**watch);
  EXPECT_TRUE(pump_messages_until([&] { return fullscreen_checks(**watch) > checks; }, 3s));
  EXPECT_EQ(answers, std::vector<bool>{false});

  stop_fullscreen_watch(**watch);
  const auto stopped = fullscreen_checks(**watch);
  pump_messages_until([] { return false; }, 2500ms);
  EXPECT_EQ(fullscreen_checks(**watch), stopped);
  DestroyWindow(first);
  DestroyWindow(second);
  EXPECT_TRUE(start_fullscreen_watch([](bool) {}));  // free again once stopped
}
