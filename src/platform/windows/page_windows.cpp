/*
 * Answers the web view's requests by origin: the page origin serves embedded files, the channel
 * origin runs commands through the callback in the rules, and other origins get 404. Both routes
 * receive a path already stripped of query and fragment, then percent-decode it into a file or
 * command name. A command must come from the page's origin while the page is the shown document,
 * and its outcome travels back as the HTTP status and body. The script function rewrites the
 * shared script so that its calls reach this channel origin.
 */
#include "platform/windows/page_windows.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "embedded_ui.h"

namespace {

constexpr std::string_view TEXT = "text/plain; charset=utf-8";

// The channel exactly as the shared script names it for WebKitGTK.
constexpr std::string_view SHARED_CHANNEL = "'ipc://localhost/'";

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F become where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The path of a URI under `origin` ("/a/b"), or nothing when it is another origin.
std::optional<std::string_view> path_under(std::string_view uri, std::string_view origin) {
  if (!starts_with(uri, origin)) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  // A bare prefix match would also accept a longer host or a port. A remainder such as
  // ".example/x" or ":8080/x" is another origin, while an empty one is the origin itself.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  const size_t end = rest.find_first_of("?#");
  // Cutting happens before decoding, so an escaped "%3F" stays part of the name: "/a%3Fb?c" yields
  // "/a%3Fb", which later decodes to "a?b".
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return rest;
}

PageResponse text_response(int status, std::string reason, std::string_view type, std::string text) {
  PageResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers = {{"Content-Type", std::string(type)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}};
  response.text = std::move(text);
  return response;
}

// The channel is another origin than the page; it answers the page alone.
void allow_page_origin(PageResponse& response) {
  // Needed on error answers too: without this header the browser hides status and body from the
  // page's script.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(PAGE_ORIGIN));
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  response.headers.emplace_back("Access-Control-Allow-Headers", "content-type, x-bank");
  response.headers.emplace_back("Vary", "Origin");
}

PageResponse serve_page_file(const PageRequest& request, std::string_view path, const PageRules& rules) {
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "Method Not Allowed", TEXT, "The page is only read.");
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "/" and the bare origin both leave an empty path and get the entry file. A malformed escape
  // yields no name and ends in the same 404 as an unknown file.
  const auto name = path.empty() ? std::optional<std::string>(std::string(rules.entry)) : percent_decode(path);
  const EmbeddedFile* file = name ? find_embedded_file(*name) : nullptr;
  if (file == nullptr) return text_response(404, "Not Found", TEXT, "Not found.");
  PageResponse response;
  response.headers = {{"Content-Type", std::string(file->content_type)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", rules.content_security_policy}};
  // Only a span is stored, so the embedded data must outlive the response.
  response.bytes = file->bytes;
  return response;
}

PageResponse serve_command(const PageRequest& request, std::string_view path, const PageRules& rules) {
  const auto origin = request.headers.find("origin");
  // Runs before the method is looked at, so preflights are checked as well. This refusal carries
  // no allow-origin header.
  if (origin == request.headers.end() || origin->second != PAGE_ORIGIN || !is_page_navigation(request.document_uri))
    return text_response(403, "Forbidden", TEXT, "Only Plinkmoor's own page may call its commands.");
  // The browser sends this preflight before a cross-origin POST with a custom header or a content
  // type such as JSON; it is answered without running a command.
  if (request.method == "OPTIONS") {
    auto response = text_response(204, "No Content", TEXT, "");
    allow_page_origin(response);
    return response;
  }
  PageResponse response;
  if (request.method != "POST") {
    response = text_response(405, "Method Not Allowed", TEXT, "Commands are sent with POST.");
    allow_page_origin(response);
    return response;
  }

  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  CommandCall call;
  // A name that fails to decode is passed on as it was written.
  call.name = percent_decode(path).value_or(std::string(path));
  call.headers = request.headers;
  CommandAnswer answer = CommandAnswer::fail("");
  const auto type = call.header("content-type");
  // Matches only at position 0, so parameters after the media type are accepted. Raw bodies skip
  // argument parsing and reach the command as bytes.
  if (type && lower(*type).rfind("application/octet-stream", 0) == 0) {
    call.has_raw_body = true;
    call.body = request.body;
    answer = rules.command(call);
  } else {
    auto args = parse_arguments(call.name, std::string_view(reinterpret_cast<const char*>(request.body.data()),
                                                            request.body.size()));
    if (!args) {
      // Arguments that fail to parse give a 400 with the parser's error, and the command never
      // runs.
      answer = CommandAnswer::fail(args.error);
    } else {
      call.args = std::move(*args);
      answer = rules.command(call);
    }
  }
  // The page's script turns any status but 2xx into a rejection with the body as its text.
  if (answer) response = text_response(200, "OK", "application/json", *answer);
  else response = text_response(400, "Bad Request", TEXT, answer.error);
  allow_page_origin(response);
  return response;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4", i + 2 is 2 and equals the size, so it is
    // refused; "%41" passes and gives "A".
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    const char value = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    if (value == '\0') return std::nullopt;
    out.push_back(value);
    // Skips the two digits; the loop's own increment steps past the percent sign.
    i += 2;
  }
  return out;
}

bool is_page_navigation(std::string_view uri) { return path_under(uri, PAGE_ORIGIN).has_value(); }

PageResponse answer_page_request(const PageRequest& request, const PageRules& rules) {
  if (const auto path = path_under(request.uri, PAGE_ORIGIN)) return serve_page_file(request, *path, rules);
  if (const auto path = path_under(request.uri, CHANNEL_ORIGIN)) return serve_command(request, *path, rules);
  return text_response(404, "Not Found", TEXT, "Not found.");
}

Result<std::string> webview2_shell_script(std::string_view shell_interface_js) {
  std::string script(shell_interface_js);
  const size_t at = script.find(SHARED_CHANNEL);
  // A second occurrence fails as well, since only the first would be replaced and the other would
  // keep the old channel.
  if (at == std::string::npos || script.find(SHARED_CHANNEL, at + 1) != std::string::npos)
    return Result<std::string>::fail("the page's script interface does not name its command channel once");
  // The search text includes its quotes and trailing slash, so the replacement must supply both.
  script.replace(at, SHARED_CHANNEL.size(), "'" + std::string(CHANNEL_ORIGIN) + "/'");
  return Result<std::string>::ok(std::move(script));
}
