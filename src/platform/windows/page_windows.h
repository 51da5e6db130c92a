#pragma once
// What the WebView2 host answers the page: the embedded files under the
// page's origin and the command channel under its own origin, both served
// through WebResourceRequested. WebView2 raises that event only for http(s)
// without custom-scheme registration, and module scripts from registered
// custom schemes are refused (WebView2Feedback #4328), so both origins are
// https hosts under .localhost, which never leave the machine.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "shell.h"

inline constexpr std::string_view PAGE_ORIGIN = "https://plinkmoor.localhost";
inline constexpr std::string_view CHANNEL_ORIGIN = "https://ipc.localhost";

// One request the web view hands over.
struct PageRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  std::string document_uri;  // what the web view shows when the request is made
};

struct PageResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;                        // the body, when it is text
  std::span<const unsigned char> bytes;    // the body, when it is an embedded file
};

struct PageRules {
  std::string content_security_policy;  // of every page document
  std::string_view entry;               // the page file "/" names
  std::function<CommandAnswer(const CommandCall&)> command;
};

// The response to any request under the two origins.
PageResponse answer_page_request(const PageRequest& request, const PageRules& rules);

// Whether the web view may navigate to `uri`: only within the page's origin.
bool is_page_navigation(std::string_view uri);

// The shell's script interface for WebView2: the shared script with the
// command channel at CHANNEL_ORIGIN. Fails when the script names no channel.
Result<std::string> webview2_shell_script(std::string_view shell_interface_js);

// "%41%2Fb" -> "A/b"; nothing for a malformed escape or an escaped NUL.
std::optional<std::string> percent_decode(std::string_view text);
