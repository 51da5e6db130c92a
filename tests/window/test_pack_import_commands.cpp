// A sound pack brought in through the window: the page uploads its files in
// chunks, the window's process decodes and stores it off its main thread,
// tells the page how far it got and the resident that it is there.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "packs/pack_fixtures.h"
#include "packs/pack_store.h"
#include "support/temp_folder.h"
#include "window/fake_window_shell.h"
#include "window/pack_import_commands.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string base64_of(const Bytes& bytes) {
  static const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += ALPHABET[group >> 18 & 63];
    out += ALPHABET[group >> 12 & 63];
    out += i + 1 < bytes.size() ? ALPHABET[group >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
  }
  return out;
}

const std::string CONFIG =
    R"({"id":"t","name":"Two Tones","key_define_type":"multi","defines":{"30":"a.wav","31":"s.wav"}})";

class PackImport : public ::testing::Test {
 protected:
  TempFolder data;
  WindowShell shell;
  std::shared_ptr<PackImports> imports = std::make_shared<PackImports>();
  std::vector<std::string> asked;  // of the resident

  void SetUp() override {
    imports->folder = data.path / "packs";
    imports->ask = [this](std::string_view command, const json&, std::chrono::milliseconds) {
      asked.emplace_back(command);
      if (command == "audio_stats") return Result<std::string>::ok(R"({"rate":44100})");
      return Result<std::string>::ok("[]");
    };
  }

  std::optional<CommandAnswer> call(const std::string& name, json args) {
    std::optional<CommandAnswer> answered;
    run_pack_import_command(shell, imports, CommandCall{name, std::move(args)},
                            [&answered](CommandAnswer answer) { answered = std::move(answer); });
    return answered;
  }

  // Runs what the import's thread hands the main thread until `done`.
  void run_main_thread_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      std::vector<std::function<void(WindowShell&)>> tasks;
      {
        std::lock_guard held(shell.tasks_lock);
        tasks.swap(shell.tasks);
      }
      for (auto& task : tasks) task(shell);
      std::this_thread::sleep_for(5ms);
    }
  }

  void upload(const std::string& token, const std::string& name, const Bytes& bytes) {
    const auto answer = call("pack_upload", {{"upload", token}, {"name", name}, {"data", base64_of(bytes)}});
    ASSERT_TRUE(answer && *answer) << (answer ? answer->error : "no answer");
  }
};

}  // namespace

TEST_F(PackImport, AnUploadedFolderIsDecodedStoredAndTheResidentTold) {
  const Bytes a = tone_wav({500}, 100, 48000, 1);
  upload("t1", "Two Tones/config.json", bytes_of(CONFIG));
  // A file in two chunks, appended in order.
  upload("t1", "Two Tones/a.wav", Bytes(a.begin(), a.begin() + 100));
  upload("t1", "Two Tones/a.wav", Bytes(a.begin() + 100, a.end()));
  upload("t1", "Two Tones/s.wav", tone_wav({1500}, 100, 48000, 1));

  std::optional<CommandAnswer> answered;
  run_pack_import_command(shell, imports, CommandCall{"pack_import", {{"upload", "t1"}}},
                          [&answered](CommandAnswer answer) { answered = std::move(answer); });
  EXPECT_FALSE(answered) << "answered before decoding";
  run_main_thread_until([&] { return answered.has_value(); });
  ASSERT_TRUE(answered && *answered) << (answered ? answered->error : "no answer");
  EXPECT_EQ(json::parse(**answered),
            json::parse(R"({"pack":{"id":"pack-two-tones","name":"Two Tones","keys":2,"channels":1},"notes":[]})"));
  EXPECT_EQ(asked, (std::vector<std::string>{"audio_stats", "packs_changed"}));
  // Converted to the output's rate, as the resident said it plays.
  const Result<Pack> stored = load_pack(imports->folder, "pack-two-tones");
  ASSERT_TRUE(stored) << stored.error;
  EXPECT_EQ(stored->rate, 44100u);
  // The page heard how far it got: the last word is every file decoded.
  ASSERT_FALSE(shell.delivered.empty());
  EXPECT_EQ(shell.delivered.back().first, "pack-import-progress");
  EXPECT_EQ(json::parse(shell.delivered.back().second), json::parse(R"({"upload":"t1","done":2,"total":2})"));
  // The upload is spent.
  EXPECT_EQ(call("pack_import", {{"upload", "t1"}})->error, "Nothing was uploaded for this import.");
}

TEST_F(PackImport, ABadPackIsRefusedAndNothingStored) {
  upload("t2", "config.json", bytes_of(R"({"name":"x","key_define_type":"multi","defines":{"30":"../a.wav"}})"));
  std::optional<CommandAnswer> answered;
  run_pack_import_command(shell, imports, CommandCall{"pack_import", {{"upload", "t2"}}},
                          [&answered](CommandAnswer answer) { answered = std::move(answer); });
  run_main_thread_until([&] { return answered.has_value(); });
  ASSERT_TRUE(answered);
  EXPECT_FALSE(*answered);
  EXPECT_FALSE(answered->error.empty());
  EXPECT_EQ(asked, std::vector<std::string>{"audio_stats"});  // the resident hears of no pack
  EXPECT_FALSE(std::filesystem::exists(imports->folder) && !std::filesystem::is_empty(imports->folder));
}

TEST_F(PackImport, UploadsRefuseWhatIsNotTheirs) {
  struct Case {
    json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"upload", "a/b"}, {"name", "x"}, {"data", ""}},
       R"(Command "pack_upload" needs its argument "upload" to be a token of letters and digits.)"},
      {{{"upload", std::string(41, 'a')}, {"name", "x"}, {"data", ""}},
       R"(Command "pack_upload" needs its argument "upload" to be a token of letters and digits.)"},
      {{{"upload", "t"}, {"data", ""}}, R"(Command "pack_upload" needs its argument "name" to be a string.)"},
      {{{"upload", "t"}, {"name", "x"}, {"data", "abc"}},
       R"(Command "pack_upload" needs its argument "data" to be base64 of at most 4 MiB.)"},
      {{{"upload", "t"}, {"name", "x"}, {"data", "a*=="}},
       R"(Command "pack_upload" needs its argument "data" to be base64 of at most 4 MiB.)"},
  };
  for (const Case& c : cases) {
    const auto answer = call("pack_upload", c.args);
    ASSERT_TRUE(answer) << c.args;
    EXPECT_EQ(answer->error, c.error) << c.args;
  }
  // A name leading out of the pack is refused by the files' own check, and the upload let go.
  const auto out = call("pack_upload", {{"upload", "t3"}, {"name", "../x.wav"}, {"data", "AAAA"}});
  ASSERT_TRUE(out);
  EXPECT_FALSE(*out);
  EXPECT_TRUE(imports->uploads.empty());
}

// A page that could not read a file of one pack starts another: the first
// upload is let go rather than held until the window closes.
TEST_F(PackImport, ANewUploadLetsGoOfOneNeverImported) {
  upload("first", "config.json", bytes_of(CONFIG));
  upload("second", "config.json", bytes_of(CONFIG));
  EXPECT_EQ(imports->uploads.size(), 1u);
  EXPECT_TRUE(imports->uploads.contains("second"));
  EXPECT_EQ(call("pack_import", {{"upload", "first"}})->error, "Nothing was uploaded for this import.");
}
