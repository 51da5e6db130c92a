#pragma once
// The page in WebKitGTK, for the window process. Main thread only.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "window/page_channel.h"

// The page is served from the embedded files under this origin; commands
// travel to the command channel's origin, a scheme of its own.
inline constexpr std::string_view PAGE_SCHEME = "plinkmoor";
inline constexpr std::string_view CHANNEL_SCHEME = "ipc";
inline constexpr PageOrigins LINUX_ORIGINS{"plinkmoor://localhost", "ipc://localhost"};

struct PageOptions {
  PageRules rules;
  bool automation = false;  // WebDriver may drive the view (test builds only)
};

// Creates the web view in a web context of its own, registers the two
// schemes there and injects the script interface, with navigation confined to
// the page and the policies of a background page (autoplay, timers at full
// speed while hidden). One view at a time.
WebKitWebView* create_page_view(const PageOptions& options);

// Pushes one event into the page; a page that is not listening drops it.
void deliver_event(WebKitWebView* view, std::string_view event, const std::string& payload_json);
