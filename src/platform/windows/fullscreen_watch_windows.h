#pragma once
// The Windows side of the full-screen watch, open to its tests.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "vocabulary/result.h"

struct FullscreenWatch;

// The states in which the shell itself holds notifications back for a
// full-screen app: Direct3D exclusive full screen, any other full-screen app
// (QUNS_BUSY) and presentation mode.
bool notification_state_is_fullscreen(QUERY_USER_NOTIFICATION_STATE state);

// The shell's notification state now.
Result<QUERY_USER_NOTIFICATION_STATE> query_notification_state();

// How many times the watch has asked so far: once at start, then at every
// foreground change and every timer tick.
std::uint64_t fullscreen_checks(const FullscreenWatch& watch);

// The longest a change goes unnoticed when the foreground window stays the
// same (a video player going full screen in place).
inline constexpr UINT FULLSCREEN_POLL_MS = 2000;
