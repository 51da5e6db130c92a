// libFuzzer target over the command channel and `set_settings`.
//
// Input: the body of a `set_settings` request from the page, as JSON text.
// Every body must be answered (200 or 400) without a crash or sanitizer
// report, however deep or large; an accepted patch must leave a settings file
// that loads back to exactly the record it answered.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/settings.h"
#include "window/page_channel.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_commands: %s\n", what);
  std::abort();
}

constexpr PageOrigins ORIGINS{"plinkmoor://localhost", "ipc://localhost"};

SettingsStore& store() {
  static SettingsStore* store = [] {
    auto* s = new SettingsStore;
    s->path = std::filesystem::temp_directory_path() / ("plinkmoor-fuzz-" + std::to_string(getpid())) / "settings.json";
    return s;
  }();
  return *store;
}

CommandAnswer set_settings(const CommandCall& call) {
  const auto patch = call.args.find("patch");
  if (patch == call.args.end()) return CommandAnswer::fail("no patch");
  const auto updated = update_settings(store(), *patch, {});
  if (!updated) return CommandAnswer::fail(updated.error);
  require(load_settings(store().path) == *updated, "the saved file does not load back to the answered record");
  return CommandAnswer::ok(serialize_settings(*updated));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PageRules rules;
  rules.origins = ORIGINS;
  rules.entry = "index.html";
  rules.command = [](const CommandCall& call, const AnswerCall& answer) { answer(set_settings(call)); };

  PageRequest request;
  request.method = "POST";
  request.uri = std::string(ORIGINS.channel) + "/set_settings";
  request.headers = {{"origin", std::string(ORIGINS.page)},
                     {"content-type", "application/json"},
                     {std::string(BODY_FORM_HEADER), std::string(BODY_FORM_BYTES)}};
  request.document_uri = std::string(ORIGINS.page) + "/index.html";
  request.body.assign(data, data + size);

  int answers = 0;
  answer_page_request(request, rules, [&answers](const PageResponse& response) {
    ++answers;
    require(response.status == 200 || response.status == 400, "a body was answered with neither 200 nor 400");
  });
  require(answers == 1, "the request was not answered exactly once");
  return 0;
}
