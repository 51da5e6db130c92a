#include "shell/window.h"

#include "audio/engine.h"

void show_main_window(Shell& shell) {
  if (window_is_minimised(shell)) unminimise_window(shell);
  show_window(shell);
  focus_window(shell);
}

bool page_may_be_released(Shared& shared) {
  return shared.page_idle.load() && shared.audio && shared.audio->live.load() &&
         loaded_count(shared.audio->banks) == SOUND_IDS.size();
}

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
