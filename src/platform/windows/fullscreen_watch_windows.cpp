// The Windows full-screen watch: the shell's own notification state, asked
// when the foreground window changes (an out-of-context WinEvent hook, which
// Windows delivers through this thread's message queue) and on a 2 s timer,
// since a window can go full screen without the foreground changing. Both
// run on the thread's message loop, never inside the keyboard hook.

#include "platform/windows/fullscreen_watch_windows.h"

#include <functional>
#include <memory>
#include <optional>

#include "platform/files.h"
#include "platform/fullscreen_watch.h"

struct FullscreenWatch {
  HWINEVENTHOOK hook = nullptr;
  UINT_PTR timer = 0;
  std::function<void(bool)> changed;
  std::optional<bool> answer;
  std::uint64_t checks = 0;
};

namespace {

// WinEvent and timer procedures carry no context of their own; there is one
// watch per process.
FullscreenWatch* the_watch = nullptr;

bool foreground_is_ours() {
  const HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  return foreground != nullptr && GetWindowThreadProcessId(foreground, &process) != 0 &&
         process == GetCurrentProcessId();
}

void check(FullscreenWatch& watch) {
  ++watch.checks;
  const auto state = query_notification_state();
  const bool fullscreen = state && notification_state_is_fullscreen(*state) && !foreground_is_ours();
  if (watch.answer == fullscreen) return;
  watch.answer = fullscreen;
  watch.changed(fullscreen);
}

void CALLBACK on_foreground(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (the_watch != nullptr) check(*the_watch);
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD) {
  if (the_watch != nullptr) check(*the_watch);
}

}  // namespace

bool notification_state_is_fullscreen(QUERY_USER_NOTIFICATION_STATE state) {
  return state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_BUSY || state == QUNS_PRESENTATION_MODE;
}

Result<QUERY_USER_NOTIFICATION_STATE> query_notification_state() {
  QUERY_USER_NOTIFICATION_STATE state{};
  const HRESULT result = SHQueryUserNotificationState(&state);
  if (FAILED(result)) return Result<QUERY_USER_NOTIFICATION_STATE>::fail(os_error_text(static_cast<int>(result)));
  return Result<QUERY_USER_NOTIFICATION_STATE>::ok(state);
}

std::uint64_t fullscreen_checks(const FullscreenWatch& watch) { return watch.checks; }

Result<std::shared_ptr<FullscreenWatch>> start_fullscreen_watch(std::function<void(bool fullscreen)> changed) {
  using Outcome = Result<std::shared_ptr<FullscreenWatch>>;
  if (the_watch != nullptr) return Outcome::fail("the full-screen watch is already running");
  auto watch = std::shared_ptr<FullscreenWatch>(new FullscreenWatch, [](FullscreenWatch* w) {
    stop_fullscreen_watch(*w);
    delete w;
  });
  watch->changed = std::move(changed);
  watch->hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, on_foreground, 0, 0,
                                WINEVENT_OUTOFCONTEXT);
  if (watch->hook == nullptr) return Outcome::fail(os_error_text(static_cast<int>(GetLastError())));
  watch->timer = SetTimer(nullptr, 0, FULLSCREEN_POLL_MS, on_timer);
  if (watch->timer == 0) return Outcome::fail(os_error_text(static_cast<int>(GetLastError())));
  the_watch = watch.get();
  check(*watch);
  return Outcome::ok(std::move(watch));
}

void stop_fullscreen_watch(FullscreenWatch& watch) {
  if (the_watch == &watch) the_watch = nullptr;
  if (watch.hook != nullptr) UnhookWinEvent(watch.hook);
  watch.hook = nullptr;
  if (watch.timer != 0) KillTimer(nullptr, watch.timer);
  watch.timer = 0;
}
