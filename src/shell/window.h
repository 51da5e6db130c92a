#pragma once
// The main window's rules: it only ever hides (closing and minimising send it
// to the tray); the tray and a second launch bring it back.

#include "shared.h"
#include "shell/shell.h"

// Restores, shows and focuses the main window, if it exists.
void show_main_window(Shell& shell);

// Whether the shell may release the hidden window's page: it has said it is
// idle and native playback holds every sound's bank, so keys sound without it.
bool page_may_be_released(Shared& shared);

// The window-event handler: close requested hides; a resize that leaves the
// window minimised hides it; focus changes are stored in `window_focused`.
void handle_window_event(Shell& shell, Shared& shared, const WindowEvent& event);
