// What the web view is answered under the page's two origins: embedded files
// and the command channel, with each OS's origins.

#include <gtest/gtest.h>

#include <optional>

#include "embedded/embedded_ui.h"
#include "window/page_channel.h"

namespace {

// The origins of both OS backends: the rules must hold for each.
const PageOrigins ORIGINS[] = {{"plinkmoor://localhost", "ipc://localhost"},
                               {"https://plinkmoor.localhost", "https://ipc.localhost"}};

// Matches the name exactly, case included. An absent header reads as empty text, so a test that
// expects "" holds for a missing header too.
std::string header(const PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

struct Calls {
  // Filled only by the handler in rules(), so its size tells how many requests got past the
  // checks.
  std::vector<CommandCall> seen;
};

// Runs each test once per entry of ORIGINS. A test shapes a request with command() or page_get(),
// spoils one part of it where a refusal is wanted, and passes it to answer(), which builds the
// rules afresh. The recorded calls live in the fixture, so they add up over the requests of one
// test and start empty in the next.
class PageChannel : public ::testing::TestWithParam<PageOrigins> {
 protected:
  Calls calls;
  // Copies as std::string, so tests can build URIs and expected headers with +.
  std::string page = std::string(GetParam().page);
  std::string channel = std::string(GetParam().channel);

  PageRules rules() {
    PageRules r;
    r.origins = GetParam();
    r.entry = "index.html";
    // The base policy gains a connect-src naming the channel's origin. Without it, default-src
    // 'self' would keep the page from fetching from the channel, which is another origin.
    r.content_security_policy = page_content_security_policy("default-src 'self';", GetParam().channel);
    // Captures the fixture, so the rules must not outlive the test. A call is recorded before the
    // outcome is chosen, so the command that fails counts as having reached the handler.
    r.command = [this](const CommandCall& call, const AnswerCall& answer) {
      calls.seen.push_back(call);
      // The return matters: falling through would answer a second time, which answer() reports as
      // a failure.
      if (call.name == "fails") return answer(CommandAnswer::fail("Unknown link."));
      answer(CommandAnswer::ok(R"({"ok":true})"));
    };
    return r;
  }

  // Every command here answers at once, so the response is there on return.
  PageResponse answer(const PageRequest& request) {
    // Optional, to tell a request that was never answered from one answered with a default
    // response.
    std::optional<PageResponse> response;
    answer_page_request(request, rules(), [&](PageResponse given) {
      EXPECT_FALSE(response) << "answered twice";
      response = std::move(given);
    });
    EXPECT_TRUE(response) << "not answered";
    // The checks above do not end the test, so an unanswered request gives an empty response here
    // instead of reading an empty optional.
    return response.value_or(PageResponse{});
  }

  // A request as the page itself sends it: POST, the page's origin, a document on the page and the
  // body form "bytes". Tests change one of these at a time, so a refusal can be put down to that
  // one change.
  PageRequest command(std::string name, std::string body, std::string type = "application/json") {
    PageRequest request;
    request.method = "POST";
    // The name goes into the URI unescaped, which lets a test pass an escaped one such as
    // "open%5Flink".
    request.uri = channel + "/" + name;
    request.headers = {{"origin", page}, {"content-type", type}, {"x-body-form", "bytes"}};
    request.body.assign(body.begin(), body.end());
    request.document_uri = page + "/index.html";
    return request;
  }

  // Has neither an origin header nor a document URI: files are served without them, unlike
  // commands.
  PageRequest page_get(std::string path) {
    PageRequest request;
    request.method = "GET";
    request.uri = page + path;
    return request;
  }
};

// The names follow the order of ORIGINS. Test names must be unique within a suite, so a third pair
// of origins would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(EachOs, PageChannel, ::testing::ValuesIn(ORIGINS),
                         [](const auto& info) { return info.index == 0 ? "Linux" : "Windows"; });

}  // namespace

TEST_P(PageChannel, TheEntryAndEveryEmbeddedFileAreServedWithTheirTypeAndPolicy) {
  for (const auto& path : {std::string(""), std::string("/"), std::string("/index.html"),
                           std::string("/index.html?x=1#top"), std::string("//index.html")}) {
    SCOPED_TRACE(path);
    const auto response = answer(page_get(path));
    EXPECT_EQ(response.status, 200);
    const EmbeddedFile* entry = find_embedded_file("index.html");
    ASSERT_NE(entry, nullptr);
    // Compares addresses, not contents: the response must point at the embedded bytes themselves
    // rather than at a copy.
    EXPECT_EQ(response.bytes.data(), entry->bytes.data());
    EXPECT_EQ(header(response, "Content-Type"), entry->content_type);
    EXPECT_EQ(header(response, "Content-Security-Policy"), "default-src 'self'; connect-src " + channel + ";");
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  }
  for (const auto& file : embedded_files()) {
    const auto response = answer(page_get("/" + std::string(file.path)));
    EXPECT_EQ(response.status, 200) << file.path;
    EXPECT_EQ(response.bytes.size(), file.bytes.size()) << file.path;
  }
  // The escape is decoded before the lookup, so %2F works as the slash in assets/logo.svg.
  EXPECT_EQ(answer(page_get("/assets%2Flogo.svg")).status, 200);
}

TEST_P(PageChannel, MissingFilesAndOtherOriginsAreNotFound) {
  // Besides a missing file, a broken escape and an escaped zero byte, the list has URIs that begin
  // with the page's origin but go on with more host text. A plain prefix comparison would accept
  // those last two.
  for (const std::string& uri :
       {page + "/no-such-file.js", page + "/%ZZ", page + "/index%00.html",
        std::string("https://example.com/index.html"), page + ".evil.com/index.html", page + "x/index.html"}) {
    PageRequest request = page_get("");
    request.uri = uri;
    EXPECT_EQ(answer(request).status, 404) << uri;
  }
  // The file exists, so the answer is about the method: 405, not 404. A POST to the page's origin
  // is not a command either, so the handler stays unused.
  PageRequest post = page_get("/index.html");
  post.method = "POST";
  EXPECT_EQ(answer(post).status, 405);
  EXPECT_TRUE(calls.seen.empty());
}

TEST_P(PageChannel, CommandsCarryJsonArgumentsOrARawBodyWithHeaders) {
  auto response = answer(command("get_state", ""));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.text, R"({"ok":true})");
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  // The page and the channel are different origins, so the browser lets the page read an answer
  // only if it names the page's origin. Vary keeps a cache from reusing that answer for another
  // origin.
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), page);
  EXPECT_EQ(header(response, "Vary"), "Origin");

  answer(command("open%5Flink", R"({"target":"kofi"})"));
  // Every body is the command's JSON arguments, whatever type it claims.
  const auto raw = answer(command("play_sound", std::string("\x01\x02\x00\x03", 4), "application/octet-stream"));
  EXPECT_EQ(raw.status, 400);
  // Searches for the start of the text only, since the JSON parser's own message follows it.
  EXPECT_NE(raw.text.find("The arguments of command \"play_sound\" are not valid JSON"), std::string::npos) << raw.text;

  // Two calls for three requests: play_sound was refused while its arguments were parsed, before
  // the handler.
  ASSERT_EQ(calls.seen.size(), 2u);
  EXPECT_EQ(calls.seen[0].name, "get_state");
  EXPECT_EQ(calls.seen[0].args, nlohmann::json::object());
  EXPECT_EQ(calls.seen[1].name, "open_link");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(calls.seen[1].args, (nlohmann::json{{"target", "kofi"}}));
}

TEST_P(PageChannel, ARejectionIsAnErrorStatusWithTheTextAsItIs) {
  auto response = answer(command("fails", "{}"));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "Unknown link.");
  // A rejection carries the allowed origin as well; without it the page could not read the reason.
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), page);

  // Valid JSON is not enough: an array has no named arguments, so it gets a text different from
  // that of broken JSON.
  response = answer(command("set_settings", "[1,2]"));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "The arguments of command \"set_settings\" must be a JSON object.");
  response = answer(command("set_settings", "{oops"));
  EXPECT_EQ(response.status, 400);
  // rfind with position 0 tests for a prefix; the parser's message after the colon is left open.
  EXPECT_EQ(response.text.rfind("The arguments of command \"set_settings\" are not valid JSON: ", 0), 0u);

  auto unreadable = command("play_sound", "", "application/octet-stream");
  // The error has to win over the body. The body is empty here, and an empty body alone would pass
  // as no arguments and run the command.
  unreadable.body_error = "Error reading data from the stream";
  response = answer(unreadable);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "Error reading data from the stream");
  EXPECT_EQ(calls.seen.size(), 1u);  // only the first reached the handler
}

TEST_P(PageChannel, DeeplyNestedArgumentsAreRefusedWithATextAndNothingRuns) {
  // Deep enough to overflow the stack of whatever copies or compares the
  // value next, and still within a 64 KiB body.
  const std::string within = R"({"patch":)" + std::string(30000, '[') + std::string(30000, ']') + "}";
  // The text is 60,010 bytes, under the 65,536 allowed, so it is the depth that refuses it and not
  // the size.
  auto response = answer(command("set_settings", within));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "The arguments of command \"set_settings\" are nested deeper than 32 levels.");

  // Real arguments are far from the limit.
  const std::string nested = R"({"patch":{"volume":)" + std::string(30, '[') + std::string(30, ']') + "}}";
  // Two objects and 30 arrays make 32 levels, exactly the limit, which is still accepted.
  EXPECT_EQ(answer(command("set_settings", nested)).status, 200);
  ASSERT_EQ(calls.seen.size(), 1u);
}

TEST_P(PageChannel, BodiesAreReadOnceAndRefusedPastTheLimit) {
  // A reader that hands out `total` bytes in chunks of at most 1000.
  const auto body_of = [](std::optional<std::size_t> known, std::size_t total, std::string& error) {
    std::size_t given = 0;
    std::size_t reads = 0;
    // The reader fills the span it is given and returns the count: 0 at the end of the stream,
    // negative on failure. The known length is optional and is not relied on, as the case with
    // 1000 announced and 5000 given shows.
    auto body = read_command_body(
        known,
        [&](std::span<std::uint8_t> into) -> long long {
          ++reads;
          // The smallest of the room offered, the bytes left and 1000. Once everything is given,
          // the bytes left are 0, which is also the end mark.
          const std::size_t n = std::min({into.size(), total - given, std::size_t{1000}});
          // Each byte is the low eight bits of its position, so the last byte shows whether chunks
          // were joined in order. For 60,000 bytes it is 59,999 & 0xff = 95.
          for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<std::uint8_t>((given + i) & 0xff);
          given += n;
          return static_cast<long long>(n);
        },
        error);
    // One byte past the limit is enough to know that a body is too large; the 256 MiB stream must
    // stop there.
    EXPECT_LE(given, ARGUMENTS_BODY_LIMIT + 1) << "read past the limit";
    return body;
  };
  struct Case {
    std::optional<std::size_t> known;
    std::size_t total;
    bool accepted;
  };
  // The pairs around ARGUMENTS_BODY_LIMIT fix the boundary: a body of exactly that size is
  // accepted and one byte more is refused, whether or not the length was known beforehand.
  const Case cases[] = {
      {std::nullopt, 0, true},
      {std::nullopt, 60000, true},
      {60000, 60000, true},
      {ARGUMENTS_BODY_LIMIT, ARGUMENTS_BODY_LIMIT, true},
      {std::nullopt, ARGUMENTS_BODY_LIMIT + 1, false},
      {ARGUMENTS_BODY_LIMIT + 1, ARGUMENTS_BODY_LIMIT + 1, false},
      {1000, 5000, true},  // a stream longer than it said is read to its end
      {std::nullopt, std::size_t{256} << 20, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto body = body_of(c.known, c.total, error);
    if (c.accepted) {
      EXPECT_EQ(error, "") << c.total;
      ASSERT_EQ(body.size(), c.total);
      // An empty body has no last byte to look at.
      if (c.total > 0) {
        EXPECT_EQ(body.back(), static_cast<std::uint8_t>((c.total - 1) & 0xff));
      }
    } else {
      EXPECT_EQ(error, "The request is larger than 64 KiB.") << c.total;
      // A refused body comes back empty, not cut off at the limit.
      EXPECT_TRUE(body.empty());
    }
  }

  std::string error;
  const auto failed = read_command_body(
      std::nullopt,
      [&](std::span<std::uint8_t>) -> long long {
        error = "Error reading data from the stream";
        return -1;
      },
      error);
  EXPECT_TRUE(failed.empty());
  // The reader's own text is kept, not replaced by a general one.
  EXPECT_EQ(error, "Error reading data from the stream");

  auto too_large = command("set_settings", "");
  // A body refused while it was being read reaches the rules as body_error, and the text becomes
  // the 400 answer unchanged.
  too_large.body_error = body_too_large_text(ARGUMENTS_BODY_LIMIT);
  const auto response = answer(too_large);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "The request is larger than 64 KiB.");
  EXPECT_TRUE(calls.seen.empty());
}

TEST_P(PageChannel, EachCommandTakesABodyUpToItsOwnLimit) {
  // A settings patch is a few hundred bytes; nothing the page sends is large.
  struct Case {
    std::string command;
    std::string type;
    std::size_t size;
    std::string refusal;  // empty: the command runs
  };
  const std::size_t kib64 = std::size_t{64} << 10;
  const Case cases[] = {
      {"set_settings", "application/json", kib64, ""},
      {"set_settings", "application/json", kib64 + 1, "The request is larger than 64 KiB."},
      {"set_settings", "application/json", std::size_t{16} << 20, "The request is larger than 64 KiB."},
      {"open_link", "application/json", kib64 + 1, "The request is larger than 64 KiB."},
      {"play_sound", "application/octet-stream", kib64 + 1, "The request is larger than 64 KiB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + std::to_string(c.size));
    // Whitespace around an empty patch: valid JSON of any length.
    std::string body = R"({"patch":{}})";
    // Pads after the opening brace to exactly c.size bytes. The patch is 12 bytes long, so 64 KiB
    // takes 65,524 spaces; a size below 12 would wrap round.
    body.insert(1, c.size - body.size(), ' ');
    const std::size_t before = calls.seen.size();
    // The bytes are already in the request here, with no reader set, so the limit must hold for a
    // body that is handed over whole.
    const auto response = answer(command(c.command, body, c.type));
    if (c.refusal.empty()) {
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(calls.seen.size(), before + 1);
    } else {
      EXPECT_EQ(response.status, 400);
      EXPECT_EQ(response.text, c.refusal);
      EXPECT_EQ(calls.seen.size(), before);
    }
  }
}

TEST_P(PageChannel, TheBodyIsReadOnlyAfterTheOriginAndMethodAndUpToTheCommandsLimit) {
  // A backend's body may be unsafe to read (WebKitGTK's Blob-backed bodies
  // crash the UI process), so nothing but a POST from the page reads it.
  struct Case {
    std::string method;
    std::optional<std::string> origin;
    std::string document;
    std::string command;
    int status;
    std::optional<std::size_t> read_limit;  // nothing: the body stays untouched
  };
  const std::size_t kib64 = std::size_t{64} << 10;
  // A wrong origin or document gives 403, a preflight 204 and another method 405, all with the
  // body untouched. Only the last three rows may read it, each with a limit of 65,536 bytes.
  const Case cases[] = {
      {"POST", "null", page + "/index.html", "set_settings", 403, std::nullopt},
      {"POST", std::nullopt, page + "/index.html", "play_sound", 403, std::nullopt},
      {"POST", "https://example.com", page + "/index.html", "play_sound", 403, std::nullopt},
      {"POST", page, "", "set_settings", 403, std::nullopt},
      {"OPTIONS", page, page + "/index.html", "play_sound", 204, std::nullopt},
      {"GET", page, page + "/index.html", "get_state", 405, std::nullopt},
      {"PUT", page, page + "/index.html", "set_settings", 405, std::nullopt},
      {"POST", page, page + "/index.html", "set_settings", 200, kib64},
      {"POST", page, page + "/index.html", "get_state", 200, kib64},
      {"POST", page, page + "/index.html", "play_sound", 200, kib64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.origin.value_or("(no origin)") + " " + c.document + " " + c.command);
    auto request = command(c.command, "");
    request.method = c.method;
    if (c.origin)
      request.headers["origin"] = *c.origin;
    else
      request.headers.erase("origin");
    request.document_uri = c.document;
    // Keeps the limit of each read, so comparing it with a one-element list also proves that the
    // body was read just once.
    std::vector<std::size_t> reads;
    request.read_body = [&](std::size_t limit, std::string&) {
      reads.push_back(limit);
      const std::string text = R"({"patch":{}})";
      return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_EQ(answer(request).status, c.status);
    if (c.read_limit)
      EXPECT_EQ(reads, std::vector<std::size_t>{*c.read_limit});
    else
      EXPECT_TRUE(reads.empty());
  }

  // A body that did not come through the page's script interface may be in
  // any form; it stays unread.
  const std::size_t ran = calls.seen.size();
  for (const std::optional<std::string> form : {std::optional<std::string>(), std::optional<std::string>("blob")}) {
    SCOPED_TRACE(form.value_or("(no form)"));
    auto request = command("set_settings", "");
    if (form)
      request.headers["x-body-form"] = *form;
    else
      request.headers.erase("x-body-form");
    bool read = false;
    request.read_body = [&](std::size_t, std::string&) {
      read = true;
      return std::vector<std::uint8_t>{};
    };
    const auto response = answer(request);
    // 400 and not 403: the origin and the document are right, and only the form of the body is
    // not.
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.text, "The request was not sent through the page's script interface; its body is not read.");
    EXPECT_FALSE(read);
  }
  EXPECT_EQ(calls.seen.size(), ran);

  // A reader's refusal is the answer, and the command does not run.
  auto refused = command("set_settings", "");
  // The refusal travels in the error text. The empty bytes alone would count as no arguments, and
  // the command would run.
  refused.read_body = [](std::size_t limit, std::string& error) {
    error = body_too_large_text(limit);
    return std::vector<std::uint8_t>{};
  };
  const std::size_t before = calls.seen.size();
  const auto response = answer(refused);
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "The request is larger than 64 KiB.");
  EXPECT_EQ(calls.seen.size(), before);
}

TEST_P(PageChannel, OnlyThePagesOwnRequestsReachTheCommands) {
  struct Case {
    std::optional<std::string> origin;
    std::string document;
  };
  // The origin header and the document are checked separately, so each row spoils one and leaves
  // the other right. Both must match the whole origin: a longer host such as the page's plus
  // ".evil" is refused.
  const Case refused[] = {
      {std::nullopt, page + "/index.html"},
      {"null", page + "/index.html"},
      {"https://example.com", page + "/index.html"},
      {page + ".evil", page + "/index.html"},
      {page, "https://example.com/"},
      {page, page + "x/"},
      {page, ""},  // a view that is not the program's own
  };
  for (const Case& c : refused) {
    auto request = command("get_state", "");
    if (c.origin)
      request.headers["origin"] = *c.origin;
    else
      request.headers.erase("origin");
    request.document_uri = c.document;
    const auto response = answer(request);
    EXPECT_EQ(response.status, 403) << c.origin.value_or("(none)") << " " << c.document;
    EXPECT_EQ(response.text, "Only Plinkmoor's own page may call its commands.");
    // No origin is allowed on a refusal, so a script of another page cannot read even the text.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "");
  }
  EXPECT_TRUE(calls.seen.empty());

  // The browser asks first because the page's POST goes to another origin with a JSON content type
  // and a header of its own. Both header names must be allowed, or the command itself is never
  // sent.
  auto preflight = command("play_sound", "");
  preflight.method = "OPTIONS";
  const auto allowed = answer(preflight);
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(header(allowed, "Access-Control-Allow-Methods"), "POST");
  EXPECT_EQ(header(allowed, "Access-Control-Allow-Headers"), "content-type, x-body-form");
  auto get = command("get_state", "");
  get.method = "GET";
  const auto wrong_method = answer(get);
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_EQ(wrong_method.text, "Commands are sent with POST.");
  EXPECT_TRUE(calls.seen.empty());
}

TEST_P(PageChannel, NavigationStaysOnThePage) {
  EXPECT_TRUE(is_within_origin(page + "/index.html", page));
  EXPECT_TRUE(is_within_origin(page + "/", page));
  // The origin may end the URI or be followed by a slash. Any other continuation, as on the next
  // line, makes it a different host.
  EXPECT_TRUE(is_within_origin(page, page));
  EXPECT_FALSE(is_within_origin(page + ".example.com/", page));
  // The channel is an origin of its own, so the view may not navigate to it.
  EXPECT_FALSE(is_within_origin(channel + "/get_state", page));
  EXPECT_FALSE(is_within_origin("https://orlenhaus.com/", page));
  EXPECT_FALSE(is_within_origin("about:blank", page));
}

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
  EXPECT_EQ(percent_decode("assets/icon.png"), "assets/icon.png");
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  // Lowercase digits work too, and the escapes become raw bytes: three of them make one UTF-8
  // character.
  EXPECT_EQ(percent_decode("%e2%9c%93"), "\xE2\x9C\x93");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%G0"));
  // Well formed, yet refused: a zero byte has no place in a path.
  EXPECT_FALSE(percent_decode("%00"));
}

TEST(CommandArguments, JsonTextBecomesTheArgumentObject) {
  // No text at all counts as no arguments, which lets commands without any be sent with an empty
  // body.
  EXPECT_EQ(*parse_arguments("get_state", ""), nlohmann::json::object());
  EXPECT_EQ(*parse_arguments("open_link", R"({"target":"kofi"})"), (nlohmann::json{{"target", "kofi"}}));
  const auto array = parse_arguments("open_link", "[1]");
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error, R"(The arguments of command "open_link" must be a JSON object.)");
  const auto broken = parse_arguments("open_link", "{target");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error.rfind(R"(The arguments of command "open_link" are not valid JSON: )", 0), 0u) << broken.error;
}
