#pragma once
// Quiet while another program's full-screen window is in front: games, films
// and presentations stay silent without touching the "enabled" setting. The
// OS watch answers whether such a window is in front; the quietFullscreen
// setting decides whether that makes Plinkmoor quiet.
//
// Main thread only, like every other handler of the shell.

#include "shell/shell.h"
#include "state/shared.h"

// The OS watch's new answer.
void set_fullscreen_in_front(Shell& shell, Shared& shared, bool fullscreen);

// Recomputes `quiet` from the watch's answer and the setting. When it changes,
// the dispatcher's flag, the tray's tooltip and the page (`quiet` event,
// {"quiet": bool}) follow.
void refresh_quiet(Shell& shell, Shared& shared);
