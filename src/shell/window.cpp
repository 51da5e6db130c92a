#include "shell/window.h"

#include "audio/engine.h"

void show_main_window(Shell& shell) {
  if (window_is_minimised(shell)) unminimise_window(shell);
  show_window(shell);
  focus_window(shell);
}

bool page_may_be_released(Shared& shared) {
  note_page_open(shared, false);
  return true;
}

void note_page_open(Shared& shared, bool open) {
  if (shared.page_open.exchange(open) != open && shared.audio) ask_for_render(*shared.audio);
}

RenderWish render_wish(Shared& shared) { return {read_current(shared.settings).sound, shared.page_open.load()}; }

void handle_window_event(Shell& shell, Shared& shared, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::close_requested: hide_window(shell); break;
    case WindowEvent::Kind::resized:
      if (window_is_minimised(shell)) hide_window(shell);
      break;
    case WindowEvent::Kind::focus_changed: shared.window_focused.store(event.focused, std::memory_order_relaxed); break;
    case WindowEvent::Kind::other: break;
  }
}
