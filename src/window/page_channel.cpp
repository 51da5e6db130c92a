/*
 * Answers the web view's requests by origin: page URIs get embedded files, channel URIs run
 * commands, and other URIs get a 404. A command request passes the origin check, the method check,
 * the body form check, the size limit and the JSON parsing, in that order, before the rules'
 * command sees it. The command's answer may come later, so the respond callback travels with it.
 * Failures are reported as text in the response or through an error string.
 */
#include "window/page_channel.h"

#include <algorithm>
#include <cctype>

#include "embedded/embedded_ui.h"
#include "vocabulary/json_depth.h"

namespace {

constexpr std::string_view TEXT = "text/plain; charset=utf-8";

// The path of a URI under `origin` ("/a/b"), or nothing when it is another origin.
std::optional<std::string_view> path_under(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  std::string_view rest = uri.substr(origin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  const size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

PageResponse text_response(int status, std::string_view reason, std::string_view type, std::string text) {
  PageResponse response;
  response.status = status;
  response.reason = reason;
  response.headers = {
      {"Content-Type", std::string(type)}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
  response.text = std::move(text);
  return response;
}

// The channel is another origin than the page; it answers the page alone.
PageResponse for_page_only(PageResponse response, std::string_view page_origin) {
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  response.headers.emplace_back("Access-Control-Allow-Methods", "POST");
  response.headers.emplace_back("Access-Control-Allow-Headers", "content-type, x-body-form");
  response.headers.emplace_back("Vary", "Origin");
  return response;
}

PageResponse serve_page_file(const PageRequest& request, std::string_view path, const PageRules& rules) {
  if (request.method != "GET" && request.method != "HEAD")
    return text_response(405, "Method Not Allowed", TEXT, "The page is only read.");
  // An empty path means the entry page. A path that cannot be decoded gives no name and ends in
  // the same 404 as an unknown file.
  const auto name = path.empty() ? std::optional<std::string>(std::string(rules.entry)) : percent_decode(path);
  const EmbeddedFile* file = name ? find_embedded_file(*name) : nullptr;
  if (file == nullptr) return text_response(404, "Not Found", TEXT, "Not found.");
  PageResponse response;
  response.headers = {{"Content-Type", std::string(file->content_type)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy", rules.content_security_policy}};
  response.bytes = file->bytes;
  return response;
}

// Reads the call and hands it to the rules' command; `answer` is called once.
void run_command(const PageRequest& request, std::string_view path, const PageRules& rules, AnswerCall answer) {
  CommandCall call;
  // A name that cannot be decoded is passed on as it came, so the call still has a name for its
  // error texts.
  call.name = percent_decode(path).value_or(std::string(path));
  const auto form = request.headers.find(std::string(BODY_FORM_HEADER));
  if (form == request.headers.end() || form->second != BODY_FORM_BYTES)
    return answer(CommandAnswer::fail(std::string(BODY_FORM_MISSING)));
  const std::size_t limit = ARGUMENTS_BODY_LIMIT;
  std::string error = request.body_error;
  std::vector<std::uint8_t> read;
  if (request.read_body) read = request.read_body(limit, error);
  const std::vector<std::uint8_t>& body = request.read_body ? read : request.body;
  // This must come before parsing: a failed read leaves the body empty, and parse_arguments takes
  // an empty body as no arguments, so the command would run without them.
  if (!error.empty()) return answer(CommandAnswer::fail(error));
  // A body that came ready in the request has not been through read_body's limit, so the size is
  // checked here too.
  if (body.size() > limit) return answer(CommandAnswer::fail(body_too_large_text(limit)));
  auto args = parse_arguments(call.name, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!args) return answer(CommandAnswer::fail(args.error));
  call.args = std::move(*args);
  rules.command(call, std::move(answer));
}

void serve_command(const PageRequest& request, std::string_view path, const PageRules& rules, RespondToPage respond) {
  const std::string_view page = rules.origins.page;
  const auto origin = request.headers.find("origin");
  // Both the Origin header and the document's URI must belong to the page. The header is compared
  // whole, while the URI may carry a path. This refusal has no Access-Control headers, so a script
  // of another origin cannot read it.
  if (origin == request.headers.end() || origin->second != page || !is_within_origin(request.document_uri, page))
    return respond(text_response(403, "Forbidden", TEXT, "Only Plinkmoor's own page may call its commands."));
  // The browser's preflight is answered here without running a command.
  if (request.method == "OPTIONS") return respond(for_page_only(text_response(204, "No Content", TEXT, ""), page));
  if (request.method != "POST")
    return respond(for_page_only(text_response(405, "Method Not Allowed", TEXT, "Commands are sent with POST."), page));
  // The callback keeps only a view of the page's origin, so that text must outlive the answer, as
  // a string literal does.
  run_command(request, path, rules, [page, respond = std::move(respond)](CommandAnswer answer) {
    if (answer) return respond(for_page_only(text_response(200, "OK", "application/json", *answer), page));
    respond(for_page_only(text_response(400, "Bad Request", TEXT, answer.error), page));
  });
}

}  // namespace

bool is_within_origin(std::string_view uri, std::string_view origin) { return path_under(uri, origin).has_value(); }

// `base` must end its last directive with a semicolon, or connect-src would be read as one more
// source of that directive.
std::string page_content_security_policy(std::string_view base, std::string_view command_origin) {
  return std::string(base) + " connect-src " + std::string(command_origin) + ";";
}

// Whole mebibytes are named as such, others in KiB rounded down: 4194304 gives "4 MiB", 1572864
// gives "1536 KiB".
std::string body_too_large_text(std::size_t limit) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const bool whole_mib = limit % mib == 0;
  return "The request is larger than " + std::to_string(whole_mib ? limit / mib : limit >> 10) +
         (whole_mib ? " MiB." : " KiB.");
}

void answer_page_request(const PageRequest& request, const PageRules& rules, RespondToPage respond) {
  if (const auto path = path_under(request.uri, rules.origins.page))
    return respond(serve_page_file(request, *path, rules));
  if (const auto path = path_under(request.uri, rules.origins.channel))
    return serve_command(request, *path, rules, std::move(respond));
  respond(text_response(404, "Not Found", TEXT, "Not found."));
}

// `read` returns the bytes it stored, 0 at the end or a negative number on failure. An empty
// result may be an empty body or a failure; only `error` tells them apart.
std::vector<std::uint8_t> read_command_body(std::optional<std::size_t> known_size,
                                            const std::function<long long(std::span<std::uint8_t>)>& read,
                                            std::string& error, std::size_t limit) {
  std::vector<std::uint8_t> body;
  if (known_size && *known_size > limit) {
    error = body_too_large_text(limit);
    return body;
  }
  // One byte more than expected shows a body that is longer than it said.
  body.resize(std::min(known_size ? *known_size + 1 : std::size_t{64} << 10, limit + 1));
  std::size_t filled = 0;
  for (;;) {
    // There must be room before each read, since a read into an empty span could return 0 and pass
    // for the end. With a 4 MiB limit and no known size the buffer doubles from 65536 to 4194304,
    // then grows to 4194305; filling that last byte proves the body too long.
    if (filled == body.size()) {
      if (body.size() > limit) break;
      body.resize(std::min(body.size() * 2, limit + 1));
    }
    const long long n = read(std::span(body).subspan(filled));
    if (n < 0) {
      if (error.empty()) error = "the request body could not be read";
      return {};
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) {
    error = body_too_large_text(limit);
    return {};
  }
  body.resize(filled);
  return body;
}

Result<nlohmann::json> parse_arguments(std::string_view command, std::string_view text) {
  using Outcome = Result<nlohmann::json>;
  if (text.empty()) return Outcome::ok(nlohmann::json::object());
  const std::string arguments = "The arguments of command \"" + std::string(command) + "\"";
  auto value = parse_json_within_depth(text);
  // Nesting that is too deep gets its own sentence, as it is not a syntax error.
  if (!value && value.error == JSON_TOO_DEEP_TEXT) return Outcome::fail(arguments + " are " + JSON_TOO_DEEP_TEXT + ".");
  if (!value) return Outcome::fail(arguments + " are not valid JSON: " + value.error);
  // Commands look their arguments up by name, so arrays, numbers and null are refused here.
  if (!value->is_object()) return Outcome::fail(arguments + " must be a JSON object.");
  return value;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist and be hexadecimal, so std::stoi below cannot throw: "%41" gives "A",
    // while "%4" and "%zz" fail the whole text.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    const char value = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    if (value == '\0') return std::nullopt;
    out.push_back(value);
    // Skips the two digits; the loop steps past the percent sign. Decoding happens once, so
    // "%2541" becomes "%41" and stays so.
    i += 2;
  }
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
