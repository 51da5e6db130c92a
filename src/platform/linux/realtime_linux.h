#pragma once
// Real-time scheduling for the output's callback thread. A sound server
// plays a short request dependably only if the thread that fills it is not
// queued behind ordinary work; the sound server's own threads already run so.

#include <sys/types.h>

// The round-robin priority asked for: just below PulseAudio's own default
// (5), whose mixing must come first.
inline constexpr int OUTPUT_THREAD_PRIORITY = 4;

// Raises `thread` (a thread id of this process) to round-robin real-time
// scheduling: directly where the process may, else through RealtimeKit on
// the system bus. Answers whether it runs so now; on false it runs as before.
bool make_thread_realtime(pid_t thread, int priority);
