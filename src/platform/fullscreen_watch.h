#pragma once
// Whether another program's full-screen window is in front (a game, a film, a
// presentation), one implementation per OS. Event-driven where the OS allows:
// the notices arrive through the event loop of the thread that starts the
// watch, so nothing of it ever runs inside the keyboard hook.

#include <functional>
#include <memory>

#include "vocabulary/result.h"

struct FullscreenWatch;

// Starts watching on the calling thread, whose event loop (the default GLib
// main context on Linux, the thread's message queue on Windows) delivers the
// OS's notices; in the program that is the main thread. `changed` runs on that
// thread with every new answer, the first one before this returns. A window of
// this process is never the answer. Fails when the OS cannot tell (no X
// server); the answer is then always "no".
Result<std::shared_ptr<FullscreenWatch>> start_fullscreen_watch(std::function<void(bool fullscreen)> changed);

// Stops the notices; `changed` is not called after this returns.
void stop_fullscreen_watch(FullscreenWatch& watch);
