#pragma once
// What the web view is answered under the page's two origins, the same on
// every OS: the embedded page files under the page origin, and the command
// channel under its own origin. Each OS backend only turns its web view's
// request into a PageRequest and the PageResponse back into its own.
//
// The channel: only the program's own page may call (403 otherwise); a CORS
// preflight (OPTIONS) gets 204; anything but POST 405. A body typed
// application/octet-stream travels raw with the request headers (set_bank);
// any other body is the command's JSON arguments. The answer is 200 with its
// JSON text, or 400 with the plain rejection text: the page's script turns
// any status but 2xx into a rejection carrying the body.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

struct PageOrigins {
  std::string_view page;     // e.g. "plinkmoor://localhost"
  std::string_view channel;  // e.g. "ipc://localhost"
};

// One request the web view hands over.
struct PageRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
  std::string body_error;    // why the body could not be read; empty when it was
  std::string document_uri;  // what the requesting view shows; empty when it is not the program's view
};

struct PageResponse {
  int status = 200;
  std::string_view reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string text;                      // the body, when it is text
  std::span<const unsigned char> bytes;  // the body, when it is an embedded file
};

struct PageRules {
  PageOrigins origins;
  std::string content_security_policy;  // of every page document
  std::string_view entry;               // the page file "/" names
  std::function<CommandAnswer(const CommandCall&)> command;
};

// The response to any request under the two origins; 404 for anything else.
PageResponse answer_page_request(const PageRequest& request, const PageRules& rules);

// Whether `uri` lies within `origin` ("https://a.localhost/x?y" lies within
// "https://a.localhost"; "https://a.localhost.evil/" does not).
bool is_within_origin(std::string_view uri, std::string_view origin);

// A call's JSON argument text as the named-argument object: empty text is no
// arguments; text that is not JSON, or not an object, is rejected with a text
// naming the command.
Result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text);

// "%41%2Fb" -> "A/b"; nothing for a malformed escape or an escaped NUL.
std::optional<std::string> percent_decode(std::string_view text);

// Lower-case ASCII, for header names and media types.
std::string lower_ascii(std::string_view text);
