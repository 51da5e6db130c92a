// The window's relay: the page's commands that open a dialog of the desktop's
// own (share_sound, export_sound_wavs) answered by the relay itself, over a
// fake window shell and a stand-in resident on the real local channel; and
// the resident's window-only commands kept from the page.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/channel_client.h"
#include "channel/channel_server.h"
#include "platform/local_channel.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "window/dialog_commands.h"
#include "window/fake_window_shell.h"
#include "window/window_relay.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The "name" in here is what the save dialog's suggested file name is made from, and the shared
// file must hold this text exactly.
const std::string SOUND_TEXT =
    R"({"format":"plinkmoor-sound","version":1,"name":"Soft red","base":"mx-red","profile":{"up":0.5}})";

// The resident's side: every request it heard, each answered by `answer`.
struct StandInResident {
  // Held by the request handler while it records and answers, and by heard() while it copies.
  std::mutex lock;
  std::vector<ChannelRequest> heard;
  std::function<Result<std::string>(const ChannelRequest&)> answer;
};

class Relay : public ::testing::Test {
 protected:
  // Two folders, so that whatever the channel keeps in its runtime directory never shows up where
  // the tests list or expect an empty folder.
  TempFolder runtime;
  TempFolder files;
  // Shared with the request handler, which holds its own reference and so keeps this alive as long
  // as the handler exists.
  std::shared_ptr<StandInResident> resident = std::make_shared<StandInResident>();
  std::shared_ptr<ChannelServer> server;
  WindowShell shell;
  WindowShellHandlers handlers;

  // Order matters: the environment first, then the listener, the server on it, the client that
  // connects to it, and last the relay's handlers built over that client.
  void SetUp() override {
    set_environment("XDG_RUNTIME_DIR", runtime.path.string());
    const std::string name = "plinkmoor-test-relay";
    auto listening = listen_on_channel(name);
    ASSERT_TRUE(listening) << listening.error;
    ChannelServerConfig config;
    // The window's own commands are served here too. When a test sees export_wav refused and
    // nothing heard, the refusal came from the relay and not from a server that lacks the command.
    for (const char* command : {"get_state", "export_sound_text", "export_wav", "attach_window", "window_event"})
      config.commands.emplace(command);
    ChannelServerHandlers served;
    // Reads the server member at call time. It is filled in before the client connects, so it is
    // set by the time a first request can arrive.
    served.request = [this, resident = resident](ClientId client, ChannelRequest request) {
      Result<std::string> answer = Result<std::string>::ok("null");
      {
        std::lock_guard held(resident->lock);
        // Recorded before the answer goes out, so a test that has its answer can read heard() at
        // once without waiting.
        resident->heard.push_back(request);
        if (resident->answer) answer = resident->answer(request);
      }
      answer_client(*server, client, request.id, answer);
    };
    served.gone = [](ClientId, const std::string&) {};
    auto started = start_channel_server(listening->listener, config, served);
    ASSERT_TRUE(started) << started.error;
    server = *started;
    auto client = connect_channel_client(name, {});
    ASSERT_TRUE(client) << client.error;
    handlers = relay_handlers(*client);
    // The sound's text travels as a JSON string, quoted and escaped, because answers on the
    // channel are JSON. The relay has to unwrap it before writing the file.
    resident->answer = [](const ChannelRequest& request) {
      if (request.command == "export_sound_text") return Result<std::string>::ok(json(SOUND_TEXT).dump());
      return Result<std::string>::ok("null");
    };
  }

  // The page's call; nothing while it waits on a dialog.
  std::shared_ptr<std::optional<CommandAnswer>> call(const std::string& name, json args) {
    // On the heap because the callback may run long after this returns, when a test closes the
    // dialog. Caller and callback share the one slot: empty means still waiting, filled means
    // answered.
    auto answered = std::make_shared<std::optional<CommandAnswer>>();
    handlers.command(shell, CommandCall{name, std::move(args)}, [answered](CommandAnswer answer) {
      EXPECT_FALSE(answered->has_value()) << "answered twice";
      *answered = std::move(answer);
    });
    return answered;
  }

  std::vector<ChannelRequest> heard() {
    // Returns a copy, so the tests look at it without holding the lock.
    std::lock_guard held(resident->lock);
    return resident->heard;
  }
};

TEST_F(Relay, ShareAsksForTheSoundsTextThenWritesItWhereTheSaveDialogSaid) {
  const auto target = files.path / "for a friend.plinkmoor-sound";
  write_text(target, "an older file, replaced whole");
  const auto answer = call("share_sound", {{"id", "my-soft-red"}});

  ASSERT_EQ(shell.save_dialogs.size(), 1u);
  EXPECT_EQ(shell.save_dialogs[0].title, "Share sound");
  EXPECT_EQ(shell.save_dialogs[0].suggested_name, "Soft red.plinkmoor-sound");
  EXPECT_EQ(shell.save_dialogs[0].pattern, "*.plinkmoor-sound");
  EXPECT_FALSE(answer->has_value()) << "answered before the dialog closed";
  // The text is fetched before the dialog closes, since the suggested name comes from the sound's
  // own name.
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].command, "export_sound_text");
  EXPECT_EQ(heard()[0].args, json({{"id", "my-soft-red"}}));

  shell.close_dialog(target);
  ASSERT_TRUE(answer->has_value());
  ASSERT_TRUE(**answer) << (*answer)->error;
  // Three stars: the shared pointer, the optional that says an answer came, and the answer's own
  // value, which is JSON text. A path therefore comes back as a quoted string and is parsed before
  // comparing.
  EXPECT_EQ(json::parse(***answer), target.string());
  EXPECT_EQ(read_text(target), SOUND_TEXT);
  // Written beside itself and renamed over the old file: nothing else is left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(files.path))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"for a friend.plinkmoor-sound"});
}

TEST_F(Relay, ExportAsksForAFolderThenHasTheResidentWriteThere) {
  const auto answer = call("export_sound_wavs", {{"sound", "cream"}});
  EXPECT_EQ(shell.folder_dialogs, std::vector<std::string>{"Export WAV"});
  EXPECT_FALSE(answer->has_value());
  EXPECT_TRUE(heard().empty()) << "the resident was asked before a folder was chosen";

  shell.close_dialog(files.path);
  ASSERT_TRUE(answer->has_value());
  ASSERT_TRUE(**answer) << (*answer)->error;
  EXPECT_EQ(json::parse(***answer), files.path.string());
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].command, "export_wav");
  // The page gave only the sound; the relay added the folder from the dialog.
  EXPECT_EQ(heard()[0].args, json({{"sound", "cream"}, {"folder", files.path.string()}}));
}

TEST_F(Relay, CancellingADialogAnswersNullAndDoesNothing) {
  const auto shared = call("share_sound", {{"id", "cream"}});
  shell.close_dialog(std::nullopt);
  ASSERT_TRUE(shared->has_value() && **shared);
  // Cancelling is a success whose value is JSON null, so the page need not treat it as an error.
  EXPECT_EQ(***shared, "null");

  const auto exported = call("export_sound_wavs", {{"sound", "cream"}});
  shell.close_dialog(std::nullopt);
  ASSERT_TRUE(exported->has_value() && **exported);
  EXPECT_EQ(***exported, "null");

  // One request for two commands: sharing asks for the text before its dialog opens, while
  // exporting asks only once a folder is chosen, so the cancelled export never reached the
  // resident.
  ASSERT_EQ(heard().size(), 1u);  // the shared sound's text, nothing written
  EXPECT_EQ(heard()[0].command, "export_sound_text");
  EXPECT_TRUE(std::filesystem::is_empty(files.path));
}

TEST_F(Relay, TheResidentsRefusalIsThePagesErrorText) {
  // Replaces the answer from SetUp, so both commands are refused, but at different points: sharing
  // before its dialog opens, exporting after the folder is chosen.
  resident->answer = [](const ChannelRequest& request) {
    if (request.command == "export_sound_text") return Result<std::string>::fail("Unknown sound: my-gone.");
    return Result<std::string>::fail("The folder could not be written: Permission denied");
  };
  const auto shared = call("share_sound", {{"id", "my-gone"}});
  ASSERT_TRUE(shared->has_value());
  EXPECT_EQ((*shared)->error, "Unknown sound: my-gone.");
  EXPECT_TRUE(shell.save_dialogs.empty()) << "a dialog opened for a sound that cannot be shared";

  const auto exported = call("export_sound_wavs", {{"sound", "cream"}});
  shell.close_dialog(files.path);
  ASSERT_TRUE(exported->has_value());
  EXPECT_EQ((*exported)->error, "The folder could not be written: Permission denied");
}

TEST_F(Relay, AFileThatCannotBeWrittenIsSaidAndTheDialogCanOpenAgain) {
  const auto shared = call("share_sound", {{"id", "cream"}});
  shell.close_dialog(files.path);  // a folder stands there
  ASSERT_TRUE(shared->has_value());
  // rfind with position 0 is a prefix test; the rest of the message is left open because it gives
  // the particular reason.
  EXPECT_EQ((*shared)->error.rfind("The file could not be written: ", 0), 0u) << (*shared)->error;
  EXPECT_TRUE(std::filesystem::is_empty(files.path));

  // A failed write must also free the place for a dialog, or this call would be told that another
  // one is open.
  const auto again = call("share_sound", {{"id", "cream"}});
  EXPECT_EQ(shell.save_dialogs.size(), 2u);
  shell.close_dialog(std::nullopt);
  EXPECT_TRUE(again->has_value() && **again);
}

TEST_F(Relay, OneDialogAtATimeAndEveryCallNeedsItsSound) {
  const auto first = call("export_sound_wavs", {{"sound", "cream"}});
  // The refused call is answered at once and leaves the first one's callback in place, so closing
  // the dialog below still answers the first.
  const auto second = call("share_sound", {{"id", "cream"}});
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->error, "Another dialog is open; close it first.");
  shell.close_dialog(std::nullopt);
  EXPECT_TRUE(first->has_value() && **first);

  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  // One argument missing, one of the wrong type and one an empty string; the first has a wording
  // of its own.
  const Case cases[] = {
      {"share_sound", json::object(), R"(Command "share_sound" is missing its argument "id".)"},
      {"share_sound", {{"id", 7}}, R"(Command "share_sound" needs its argument "id" to be a sound id.)"},
      {"export_sound_wavs",
       {{"sound", ""}},
       R"(Command "export_sound_wavs" needs its argument "sound" to be a sound id.)"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    ASSERT_TRUE(answer->has_value()) << c.command;
    EXPECT_EQ((*answer)->error, c.error);
  }
  // None of the refused calls opened a dialog: the single folder dialog is the one from the first
  // call.
  EXPECT_EQ(shell.save_dialogs.size(), 0u);
  EXPECT_EQ(shell.folder_dialogs.size(), 1u);
}

// export_wav writes wherever it is told: only the window's own dialog may
// tell it, never the page; nor may the page speak for the window.
TEST_F(Relay, ThePageCannotSendTheWindowsOwnCommands) {
  for (const char* command : {"export_wav", "attach_window", "window_event", "launch"}) {
    // Sound and folder are what export_wav really takes, so the refusal rests on the command's
    // name and not on bad arguments.
    const auto answer = call(command, {{"sound", "cream"}, {"folder", files.path.string()}});
    ASSERT_TRUE(answer->has_value()) << command;
    EXPECT_EQ((*answer)->error, "Command \"" + std::string(command) + "\" does not exist.");
  }
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(std::filesystem::is_empty(files.path));

  // An ordinary command does get through, which shows that the empty list above was not due to a
  // dead channel.
  const auto passed = call("get_state", json::object());
  ASSERT_TRUE(passed->has_value() && **passed);
  ASSERT_EQ(heard().size(), 1u);
  EXPECT_EQ(heard()[0].command, "get_state");
}

TEST(ShareFileName, IsTheSoundsNameMadeSafeForEveryDesktop) {
  const std::pair<const char*, const char*> cases[] = {
      {"Soft red", "Soft red.plinkmoor-sound"},  {"a/b\\c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j.plinkmoor-sound"},
      {"Tab\there", "Tab-here.plinkmoor-sound"}, {" dotted. ", "dotted.plinkmoor-sound"},
      {"..", "sound.plinkmoor-sound"},           {"", "sound.plinkmoor-sound"},
      {"Crème", "Crème.plinkmoor-sound"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(share_file_name(name), file) << name;
}

}  // namespace
