// Placeholder until the Win32 + WebView2 shell exists: start-up runs (the
// tray is accepted but shows nothing), no window is shown and the program
// stays up until Shell::exit. Every desktop service reports that it is not
// available yet.

#include <condition_variable>
#include <exception>
#include <mutex>

#include "shell.h"

namespace {

struct PlaceholderShell {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  int status = 0;
};

Status not_yet() { return Status::fail("This desktop service is not available in this build yet."); }

}  // namespace

Result<int> run_shell(const ShellConfig&, const ShellHandlers& handlers, int, char**) {
  auto* state = new PlaceholderShell;  // lives until the process ends
  Shell shell;
  shell.window = [](std::string_view) { return std::optional<ShellWindow>(); };
  shell.emitter.emit_all = [](std::string_view, const std::string&) {};
  shell.emitter.emit_to = [](std::string_view, std::string_view, const std::string&) {};
  shell.build_tray = [](const TrayConfig&) {
    Tray tray;
    tray.set_checked = [](std::string_view, bool) {};
    return Result<Tray>::ok(std::move(tray));
  };
  shell.open_url = [](std::string_view) { return not_yet(); };
  shell.set_login_item = [](bool) { return not_yet(); };
  shell.exit = [state](int status) {
    std::lock_guard guard(state->lock);
    state->done = true;
    state->status = status;
    state->ended.notify_all();
  };
  if (handlers.startup) {
    const Status started = handlers.startup(shell);
    if (!started) return Result<int>::fail(started.error);
  }
  std::unique_lock guard(state->lock);
  state->ended.wait(guard, [state] { return state->done; });
  return Result<int>::ok(state->status);
}
