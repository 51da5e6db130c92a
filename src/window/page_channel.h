#pragma once
// What the web view is answered under the page's two origins, the same on
// every OS: the embedded page files under the page origin, and the command
// channel under its own origin. Each OS backend only turns its web view's
// request into a PageRequest and the PageResponse back into its own.
//
// The channel checks, in this order: only the program's own page may call
// (403 otherwise); a CORS preflight (OPTIONS) gets 204; anything but POST 405;
// a request without BODY_FORM_HEADER 400 unread; then the body is read, no
// more than ARGUMENTS_BODY_LIMIT. A request from anywhere else never has its
// body touched. The body is the command's JSON arguments. The answer is 200 with its
// JSON text, or 400 with the plain rejection text: the page's script turns
// any status but 2xx into a rejection carrying the body.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vocabulary/page_calls.h"

// Every command carries JSON arguments of a few hundred bytes (a settings
// patch is under a kilobyte). Parsing 16 MiB of them held the main thread for
// 6 s and took the process to 578 MB, so larger ones are refused at the door,
// before any parsing.
inline constexpr std::size_t ARGUMENTS_BODY_LIMIT = std::size_t{64} << 10;

// The page's script interface (resources/shell-interface.js) sends every
// body for the channel as text or bytes, and says so with this header
// ("x-body-form: bytes"). A body in any other form may be unsafe for the
// backend to read (WebKitGTK's UI process crashes on a Blob-backed one and
// cannot tell it apart beforehand), so a request without the header, such as
// one from a frame the interface does not reach, is refused unread.
inline constexpr std::string_view BODY_FORM_HEADER = "x-body-form";
inline constexpr std::string_view BODY_FORM_BYTES = "bytes";
inline constexpr std::string_view BODY_FORM_MISSING =
    "The request was not sent through the page's script interface; its body is not read.";

// "The request is larger than 64 KiB." for a limit of 64 KiB.
std::string body_too_large_text(std::size_t limit);

struct PageOrigins {
  std::string_view page;     // e.g. "plinkmoor://localhost"
  std::string_view channel;  // e.g. "ipc://localhost"
};

// One request the web view hands over.
struct PageRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  // Reads the body, stopping one byte past `limit` (see read_command_body),
  // and says why in `error` when it cannot. Called only once the request is
  // a command from the page. Without it, `body` and `body_error` are the body.
  std::function<std::vector<std::uint8_t>(std::size_t limit, std::string& error)> read_body;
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
  std::function<void(const CommandCall&, AnswerCall)> command;
};

// The page's whole content security policy: the base followed by a
// connect-src that names only the command channel.
std::string page_content_security_policy(std::string_view base, std::string_view command_origin);

// The response to any request under the two origins; 404 for anything else.
// `respond` is called exactly once: at once, or, for a command that waits on a
// dialog, when the command answers.
using RespondToPage = std::function<void(PageResponse)>;
void answer_page_request(const PageRequest& request, const PageRules& rules, RespondToPage respond);

// Reads a body of `known_size` bytes (when the backend knows it) through
// `read`, which fills what it is given and answers how much it wrote, 0 at the
// end or -1 on failure (with the reason in its `error`). Storage is sized once
// from the known size; no more than `limit` + 1 bytes are ever read, and a
// longer body is refused with body_too_large_text(limit) in `error`.
std::vector<std::uint8_t> read_command_body(std::optional<std::size_t> known_size,
                                            const std::function<long long(std::span<std::uint8_t>)>& read,
                                            std::string& error, std::size_t limit = ARGUMENTS_BODY_LIMIT);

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
