#pragma once
// The window process above its OS backend: it connects to the resident,
// says it is the window, and then passes the page's commands to the resident
// and the resident's events and controls to the page and the window. When
// the resident goes away, the window process ends at once.

#include <chrono>
#include <memory>
#include <string>

#include "channel/channel_client.h"
#include "window/window_shell.h"

// How long a command from the page waits for the resident's answer.
inline constexpr std::chrono::milliseconds RELAY_TIMEOUT{10'000};

// Connects to the resident and runs the window until it is told to exit or
// the resident goes. Answers the process's exit status; what went wrong is
// written to `diagnostics` and, when the resident can still hear it, told to
// it (`window_failed`) so that the tray can say why there is no window.
int run_window_process(const WindowShellConfig& config, std::ostream& diagnostics);

// The window process's handlers over `client` (exposed for tests).
WindowShellHandlers relay_handlers(std::shared_ptr<ChannelClient> client);
