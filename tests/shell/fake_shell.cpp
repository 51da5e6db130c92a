#include "fake_shell.h"

namespace {

void record(Shell& shell, const char* call) {
  if (shell.has_window) shell.window_calls.push_back(call);
}

}  // namespace

bool window_is_minimised(Shell& shell) {
  record(shell, "is_minimised");
  return shell.has_window && shell.minimised;
}

void unminimise_window(Shell& shell) { record(shell, "unminimise"); }
void show_window(Shell& shell) { record(shell, "show"); }
void focus_window(Shell& shell) { record(shell, "focus"); }
void hide_window(Shell& shell) { record(shell, "hide"); }

void emit_event(Shell& shell, std::string_view event, const std::string& payload_json) {
  std::lock_guard lock(shell.emitted_lock);
  shell.emitted.push_back({std::string(event), payload_json});
}

// Inline, on the caller's thread: tests call it from the thread they drive.
void run_on_main_thread(Shell& shell, std::function<void(Shell&)> task) { task(shell); }

Status build_tray(Shell& shell, const TrayConfig& config) {
  if (!shell.tray_failure.empty()) return Status::fail(shell.tray_failure);
  shell.tray = config;
  shell.has_tray = true;
  return success();
}

void set_tray_checked(Shell& shell, std::string_view id, bool checked) {
  if (shell.has_tray) shell.checks.emplace_back(std::string(id), checked);
}

void set_tray_tooltip(Shell& shell, std::string_view text) {
  if (shell.has_tray) shell.tooltips.emplace_back(text);
}

Status open_in_browser(Shell& shell, std::string_view url) {
  shell.opened.emplace_back(url);
  return shell.open_answer;
}

Status set_login_item(Shell& shell, bool enable) {
  shell.login_calls.push_back(enable);
  return shell.login_answer;
}

void exit_shell(Shell& shell, int status) { shell.exits.push_back(status); }
