/*
 * Shows, hides and tracks the main window through the operations a Shell supplies. Showing and
 * hiding look the window up by its label each time and do nothing when there is none. Closing and
 * minimising both end in hiding it, while a focus change only updates a flag in Shared.
 */
#include "window.h"

#include "config.h"

namespace {

std::optional<ShellWindow> main_window(const Shell& shell) {
  if (!shell.window) return std::nullopt;
  return shell.window(config::main_window_label);
}

// The window rules never report failure; an absent operation counts as a failed one.
Status run(const std::function<Status()>& operation) {
  return operation ? operation() : Status::fail("unsupported");
}

bool minimised(const ShellWindow& window) {
  if (!window.is_minimised) return false;
  const auto answer = window.is_minimised();
  return answer && *answer;  // a failed query counts as not minimised
}

}  // namespace

void show_main_window(const Shell& shell) {
  const auto window = main_window(shell);
  if (!window) return;
  // Results are dropped, so a failed restore does not stop the show and focus that follow.
  if (minimised(*window)) run(window->unminimise);
  run(window->show);
  run(window->focus);
}

void hide_main_window(const Shell& shell) {
  if (const auto window = main_window(shell)) run(window->hide);
}

void handle_window_event(const Shell& shell, Shared& shared, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::close_requested:
      hide_main_window(shell);
      break;
    case WindowEvent::Kind::resized:
      if (const auto window = main_window(shell); window && minimised(*window)) run(window->hide);
      break;
    case WindowEvent::Kind::focus_changed:
      // Relaxed: the flag orders no other memory.
      shared.window_focused.store(event.focused, std::memory_order_relaxed);
      break;
    case WindowEvent::Kind::other:
      break;
  }
}
