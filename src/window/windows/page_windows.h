#pragma once
// The page's origins under WebView2. The web view raises WebResourceRequested
// only for http(s) without custom-scheme registration, and module scripts from
// registered custom schemes are refused (WebView2Feedback #4328), so both
// origins are https hosts under .localhost, which never leave the machine.

#include <string>
#include <string_view>

#include "vocabulary/result.h"
#include "window/page_channel.h"

inline constexpr PageOrigins WINDOWS_ORIGINS{"https://plinkmoor.localhost", "https://ipc.localhost"};

// The shell's script interface for WebView2: the shared script with the
// command channel at the channel origin. Fails when the script names no channel.
Result<std::string> webview2_shell_script(std::string_view shell_interface_js);
