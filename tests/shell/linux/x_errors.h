#pragma once
// The test process watches other programs' windows, which may go away at any
// moment between finding a window and asking about it. Xlib's default error
// handler ends the whole process on such a BadWindow; this one lets the call
// fail instead and remembers it for the calling thread.

// Installs the handler; safe to call any number of times.
void tolerate_vanished_windows();

// Whether a window went away under a request of this thread since the last call.
bool window_vanished_since_last_check();
