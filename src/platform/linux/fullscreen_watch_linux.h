#pragma once
// The X11 rule for "a full-screen window is in front", apart from the
// connection that gathers its facts, so it can be checked case by case.

#include <span>

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the X server says of the active window (_NET_ACTIVE_WINDOW).
struct ActiveWindowFacts {
  bool exists = false;            // there is an active window and it could be read
  bool own = false;               // its _NET_WM_PID is this process
  bool fullscreen_state = false;  // _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
  bool decorated = false;         // the window manager gave it a frame (_NET_FRAME_EXTENTS)
  ScreenRect area;                // its inside, in root coordinates
};

// Full screen: the window says so, or it covers a whole monitor without a
// frame (games that size themselves instead of asking). Never our own window.
bool is_fullscreen_in_front(const ActiveWindowFacts& facts, std::span<const ScreenRect> monitors);
