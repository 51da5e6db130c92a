#pragma once
// Whether keys can sound natively now, and telling the tray and the page when
// that changes: an output that never opened (the sound server is not up yet)
// or was lost leaves the keys to the page's own player, and the user should
// not have to guess why nothing plays.
//
// Main thread only, like every other handler of the shell.

#include "shell/shell.h"
#include "state/shared.h"

// An engine whose output is open.
bool audio_output_available(Shared& shared);

// The output was lost or opened: the tray's tooltip follows, and the page
// gets `audio-output` ({"available": bool}).
void show_audio_output(Shell& shell, Shared& shared);
