#pragma once
// Whether a person is watching the command line's output.

// True when standard error is a terminal (a console on Windows), where a long
// command may show its progress.
bool standard_error_is_terminal();
