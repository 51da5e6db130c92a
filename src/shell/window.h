#pragma once
// The window's rules, kept by the resident for the window process: the
// window only ever hides (closing and minimising send it to the tray); the
// tray and a second launch bring it back, starting its process when there is
// none; hidden for a while, the process exits; a page whose process keeps
// dying is reloaded at most three times a minute; a window process that ends
// is noted once and started again only when the user asks for the window.
// Main thread only.

#include <string>
#include <string_view>
#include <vector>

#include "audio/sound_rendering.h"
#include "channel/messages.h"
#include "platform/child_process.h"
#include "shell/shell.h"
#include "shell/window_process.h"
#include "state/shared.h"
#include "vocabulary/page_calls.h"

// The commands only the window process and a second launch send.
inline constexpr std::string_view WINDOW_COMMANDS[] = {"attach_window", "window_event", "page_ended",
                                                       "window_failed", "launch",       "export_wav"};

// Shows the window: tells the window process, or starts one.
void open_window(Shell& shell, Shared& shared);

// Hides the window, if there is one.
void hide_main_window(Shared& shared);

// Answers one of WINDOW_COMMANDS from channel client `client`.
CommandAnswer handle_window_command(Shell& shell, Shared& shared, ClientId client, const ChannelRequest& request);

// A channel client is gone; when it was the window, the page is closed with it.
void window_client_gone(Shell& shell, Shared& shared, ClientId client, const std::string& why);

// The window process ended (how, as its watcher saw it).
void window_process_ended(Shell& shell, Shared& shared, const ChildEnd& end);

// Records whether a page is loaded and has the banks brought in line.
void note_page_open(Shared& shared, bool open);

// What the render thread should hold: the selected sound's bank, and every
// sound's while a page is open.
RenderWish render_wish(Shared& shared);

// The window event's rules: close requested hides; a resize that leaves the
// window minimised hides it; focus changes are stored in `window_focused`; a
// window hidden for `exit_delay` is told to exit.
void handle_window_event(Shell& shell, Shared& shared, const WindowEvent& event);

// The window process's file, beside this program's.
Result<std::filesystem::path> window_program();
