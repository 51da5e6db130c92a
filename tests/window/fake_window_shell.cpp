/*
 * Implements the window shell's functions without a window, by noting each request in the
 * WindowShell passed in. Choosing a path stores the callback, and close_dialog later runs it with
 * the test's choice. Tasks for the window thread are queued under a lock and run only when a test
 * takes them out.
 */
#include "window/fake_window_shell.h"

#include <utility>

void WindowShell::close_dialog(std::optional<std::filesystem::path> chosen) {
  // Emptied before the callback runs, so a callback that opens another dialog does not have it
  // wiped afterwards.
  ChosenPath answer = std::exchange(open_dialog, nullptr);
  if (answer) answer(*this, std::move(chosen));
}

Result<int> run_window_shell(const WindowShellConfig&, WindowShellHandlers) {
  return Result<int>::fail("the fake window shell runs no window");
}

bool window_is_minimised(WindowShell&) { return false; }
void unminimise_window(WindowShell& shell) { shell.calls.push_back("unminimise"); }
void show_window(WindowShell& shell) { shell.calls.push_back("show"); }
void focus_window(WindowShell& shell) { shell.calls.push_back("focus"); }
void hide_window(WindowShell& shell) { shell.calls.push_back("hide"); }

void deliver_to_page(WindowShell& shell, std::string_view event, const std::string& payload) {
  shell.calls.push_back("deliver " + std::string(event));
  shell.delivered.emplace_back(event, payload);
}

void choose_save_path(WindowShell& shell, const SaveDialog& dialog, ChosenPath chosen) {
  shell.save_dialogs.push_back(dialog);
  shell.open_dialog = std::move(chosen);
}

void choose_folder(WindowShell& shell, std::string_view title, ChosenPath chosen) {
  shell.folder_dialogs.emplace_back(title);
  shell.open_dialog = std::move(chosen);
}

void run_on_window_thread(WindowShell& shell, std::function<void(WindowShell&)> task) {
  std::lock_guard held(shell.tasks_lock);
  shell.tasks.push_back(std::move(task));
}

void exit_window_shell(WindowShell& shell, int) { shell.calls.push_back("exit"); }
