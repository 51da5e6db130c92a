// What the WebView2 host answers the page: embedded files and the command
// channel, with the same origin rules as the Linux shell.

#include <gtest/gtest.h>

#include "embedded_ui.h"
#include "platform/windows/page_windows.h"
#include "resources.h"

namespace {

std::string header(const PageResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

struct Calls {
  std::vector<CommandCall> seen;
  std::vector<std::vector<std::uint8_t>> bodies;
};

PageRules rules(Calls& calls) {
  PageRules r;
  r.entry = "index.html";
  r.content_security_policy = page_content_security_policy("default-src 'self';", CHANNEL_ORIGIN);
  r.command = [&calls](const CommandCall& call) -> CommandAnswer {
    calls.seen.push_back(call);
    calls.bodies.emplace_back(call.body.begin(), call.body.end());
    if (call.name == "fails") return CommandAnswer::fail("Unknown link.");
    return CommandAnswer::ok(R"({"ok":true})");
  };
  return r;
}

PageRequest command(std::string name, std::string body, std::string type = "application/json") {
  PageRequest request;
  request.method = "POST";
  request.uri = std::string(CHANNEL_ORIGIN) + "/" + name;
  request.headers = {{"origin", std::string(PAGE_ORIGIN)}, {"content-type", type}};
  request.body.assign(body.begin(), body.end());
  request.document_uri = std::string(PAGE_ORIGIN) + "/index.html";
  return request;
}

PageRequest page_get(std::string path) {
  PageRequest request;
  request.method = "GET";
  request.uri = std::string(PAGE_ORIGIN) + path;
  return request;
}

}  // namespace

TEST(WebViewPage, TheEntryAndEveryEmbeddedFileAreServedWithTheirTypeAndPolicy) {
  Calls calls;
  for (const auto& path : {std::string("/"), std::string("/index.html"), std::string("/index.html?x=1#top")}) {
    SCOPED_TRACE(path);
    const auto response = answer_page_request(page_get(path), rules(calls));
    EXPECT_EQ(response.status, 200);
    const EmbeddedFile* entry = find_embedded_file("index.html");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(response.bytes.data(), entry->bytes.data());
    EXPECT_EQ(header(response, "Content-Type"), entry->content_type);
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self'; connect-src https://ipc.localhost;");
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  }
  for (const auto& file : embedded_files()) {
    const auto response = answer_page_request(page_get("/" + std::string(file.path)), rules(calls));
    EXPECT_EQ(response.status, 200) << file.path;
    EXPECT_EQ(response.bytes.size(), file.bytes.size()) << file.path;
  }
}

TEST(WebViewPage, MissingFilesAndOtherOriginsAreNotFound) {
  Calls calls;
  for (const std::string& uri : {std::string(PAGE_ORIGIN) + "/no-such-file.js", std::string(PAGE_ORIGIN) + "/%ZZ",
                                std::string(PAGE_ORIGIN) + "/index%00.html", std::string("https://example.com/index.html"),
                                std::string(PAGE_ORIGIN) + ".evil.com/index.html"}) {
    PageRequest request = page_get("");
    request.uri = uri;
    EXPECT_EQ(answer_page_request(request, rules(calls)).status, 404) << uri;
  }
  PageRequest post = page_get("/index.html");
  post.method = "POST";
  EXPECT_EQ(answer_page_request(post, rules(calls)).status, 405);
  EXPECT_TRUE(calls.seen.empty());
}

TEST(WebViewPage, CommandsCarryJsonArgumentsOrARawBodyWithHeaders) {
  Calls calls;
  auto response = answer_page_request(command("get_state", ""), rules(calls));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.text, R"({"ok":true})");
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), PAGE_ORIGIN);

  answer_page_request(command("open%5Flink", R"({"target":"kofi"})"), rules(calls));
  auto raw = command("set_bank", std::string("\x01\x02\x00\x03", 4), "application/octet-stream");
  raw.headers["x-bank"] = R"({"sound":"cream"})";
  answer_page_request(raw, rules(calls));

  ASSERT_EQ(calls.seen.size(), 3u);
  EXPECT_EQ(calls.seen[0].name, "get_state");
  EXPECT_EQ(calls.seen[0].args, nlohmann::json::object());
  EXPECT_EQ(calls.seen[1].name, "open_link");
  EXPECT_EQ(calls.seen[1].args, (nlohmann::json{{"target", "kofi"}}));
  EXPECT_FALSE(calls.seen[1].has_raw_body);
  EXPECT_EQ(calls.seen[2].name, "set_bank");
  EXPECT_TRUE(calls.seen[2].has_raw_body);
  EXPECT_EQ(calls.bodies[2], (std::vector<std::uint8_t>{1, 2, 0, 3}));
  EXPECT_EQ(calls.seen[2].header("x-bank"), R"({"sound":"cream"})");
}

TEST(WebViewPage, ARejectionIsAnErrorStatusWithTheTextAsItIs) {
  Calls calls;
  auto response = answer_page_request(command("fails", "{}"), rules(calls));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "Unknown link.");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), PAGE_ORIGIN);

  response = answer_page_request(command("set_settings", "[1,2]"), rules(calls));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.text, "The arguments of command \"set_settings\" must be a JSON object.");
  response = answer_page_request(command("set_settings", "{oops"), rules(calls));
  EXPECT_EQ(response.status, 400);
  EXPECT_NE(response.text.find("are not valid JSON"), std::string::npos);
  EXPECT_EQ(calls.seen.size(), 1u);  // only the first reached the handler
}

TEST(WebViewPage, OnlyThePagesOwnRequestsReachTheCommands) {
  Calls calls;
  auto foreign = command("get_state", "");
  foreign.headers["origin"] = "https://example.com";
  EXPECT_EQ(answer_page_request(foreign, rules(calls)).status, 403);
  auto no_origin = command("get_state", "");
  no_origin.headers.erase("origin");
  EXPECT_EQ(answer_page_request(no_origin, rules(calls)).status, 403);
  auto elsewhere = command("get_state", "");
  elsewhere.document_uri = "https://example.com/";
  const auto refused = answer_page_request(elsewhere, rules(calls));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.text, "Only Plinkmoor's own page may call its commands.");
  EXPECT_TRUE(calls.seen.empty());

  auto preflight = command("set_bank", "");
  preflight.method = "OPTIONS";
  const auto allowed = answer_page_request(preflight, rules(calls));
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(header(allowed, "Access-Control-Allow-Headers"), "content-type, x-bank");
  auto get = command("get_state", "");
  get.method = "GET";
  EXPECT_EQ(answer_page_request(get, rules(calls)).status, 405);
  EXPECT_TRUE(calls.seen.empty());
}

TEST(WebViewPage, NavigationStaysOnThePage) {
  EXPECT_TRUE(is_page_navigation("https://plinkmoor.localhost/index.html"));
  EXPECT_TRUE(is_page_navigation("https://plinkmoor.localhost/"));
  EXPECT_TRUE(is_page_navigation("https://plinkmoor.localhost"));
  EXPECT_FALSE(is_page_navigation("https://plinkmoor.localhost.example.com/"));
  EXPECT_FALSE(is_page_navigation("https://ipc.localhost/get_state"));
  EXPECT_FALSE(is_page_navigation("https://orlenhaus.com/"));
  EXPECT_FALSE(is_page_navigation("about:blank"));
}

TEST(WebViewPage, TheScriptInterfaceCallsTheWindowsChannel) {
  const auto shared = resource_bytes("shell-interface.js");
  ASSERT_FALSE(shared.empty());
  const auto script = webview2_shell_script(std::string_view(reinterpret_cast<const char*>(shared.data()), shared.size()));
  ASSERT_TRUE(script) << script.error;
  EXPECT_NE(script->find("'https://ipc.localhost/'"), std::string::npos);
  EXPECT_EQ(script->find("ipc://"), std::string::npos);
  EXPECT_FALSE(webview2_shell_script("const channel = 'elsewhere';"));
  EXPECT_FALSE(resource_bytes("webview2-events.js").empty());
}

TEST(WebViewPage, PercentDecoding) {
  EXPECT_EQ(percent_decode("assets/icon.png"), "assets/icon.png");
  EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
  EXPECT_EQ(percent_decode("%e2%9c%93"), "\xE2\x9C\x93");
  EXPECT_FALSE(percent_decode("%"));
  EXPECT_FALSE(percent_decode("%4"));
  EXPECT_FALSE(percent_decode("%G0"));
  EXPECT_FALSE(percent_decode("%00"));
}
