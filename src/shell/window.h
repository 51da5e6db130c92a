#pragma once
// The main window's rules: it only ever hides (closing and minimising send it
// to the tray); the tray and a second launch bring it back.

#include "audio/sound_rendering.h"
#include "shared.h"
#include "shell/shell.h"

// Restores, shows and focuses the main window, if it exists.
void show_main_window(Shell& shell);

// Asked when the hidden window's page may go: it always may, since keys sound
// without it; the banks only the studio plays are let go with it.
bool page_may_be_released(Shared& shared);

// Records whether a page is loaded and has the banks brought in line.
void note_page_open(Shared& shared, bool open);

// What the render thread should hold: the selected sound's bank, and every
// sound's while a page is open.
RenderWish render_wish(Shared& shared);

// The window-event handler: close requested hides; a resize that leaves the
// window minimised hides it; focus changes are stored in `window_focused`.
void handle_window_event(Shell& shell, Shared& shared, const WindowEvent& event);
