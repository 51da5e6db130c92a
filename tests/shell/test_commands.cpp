/*
 * Tests the commands a page sends to the shell by calling handle_command directly and comparing
 * its answer, which is JSON text or an error. The fixture gives each test a fake Shell that
 * records emitted events, opened links, window calls and login item calls, and a Shared state
 * whose settings file lies in a temporary folder. Tests that need playback put a test engine into
 * shared->audio; the others run without one. Some tests also call functions such as
 * settings_file_changed and renew_login_item on the same state, to check that they agree with the
 * commands.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/bank_fixture.h"
#include "fake_shell.h"
#include "shell/commands.h"
#include "shell/settings_change.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/temp_folder.h"
#include "vocabulary/config.h"

using nlohmann::json;

namespace {

// Compared as text, so the order of the keys and the form of the numbers count: a volume of 45 has
// to be written 45.0.
const std::string DEFAULT_SETTINGS =
    R"({"enabled":true,"volume":45.0,"sound":"cream","variation":true,"release":true,"startup":false,"quietFullscreen":true})";

// googletest builds a new fixture for each test, so no settings, events or recorded calls carry
// over.
class Commands : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  // The same object under two names: tests pass `shell` to the code and read what was recorded
  // from `fake`.
  Shell& shell = fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  void SetUp() override {
    // The "data" folder is not created here, so the first save has to make it, and a missing file
    // proves that nothing was saved.
    shared->settings.path = folder.path / "data" / "settings.json";
    shared->window = fake_window(fake);
  }

  // A refused command gives an answer that tests false and carries `error`. Only a successful one
  // may be dereferenced, so tests that could meet a refusal assert first.
  CommandAnswer call(const std::string& name, json args = json::object()) {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    return handle_command(shell, shared.get(), c);
  }
};

}  // namespace

// The lookup is exact: another case or a hyphen for the underscore makes a different name. The
// message quotes the name as it was sent, even an empty one.
TEST_F(Commands, UnknownNamesAreRejectedCaseSensitively) {
  // Banks are rendered natively now: the upload commands of old pages are gone.
  for (const char* name : {"", "GET_STATE", "get-state", "Get_state", "quit", "set_bank", "page_idle"}) {
    const auto answer = call(name);
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error, std::string("Command \"") + name + "\" does not exist.");
  }
}

// A null counts as present but of the wrong type, not as missing, and the string "false" is not
// taken for a boolean.
TEST_F(Commands, MissingOrMistypedArgumentsNameTheCommandAndTheArgument) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"open_link", json::object(), R"(Command "open_link" is missing its argument "target".)"},
      {"open_link", {{"target", 3}}, R"(Command "open_link" needs its argument "target" to be a string.)"},
      {"open_link", {{"target", nullptr}}, R"(Command "open_link" needs its argument "target" to be a string.)"},
      {"play_sound", {{"kind", "key"}, {"up", false}}, R"(Command "play_sound" is missing its argument "sound".)"},
      {"play_sound",
       {{"sound", "cream"}, {"kind", 1}, {"up", false}},
       R"(Command "play_sound" needs its argument "kind" to be a string.)"},
      {"play_sound",
       {{"sound", "cream"}, {"kind", "key"}, {"up", "false"}},
       R"(Command "play_sound" needs its argument "up" to be a boolean.)"},
      {"play_sound", {{"sound", "cream"}, {"kind", "key"}}, R"(Command "play_sound" is missing its argument "up".)"},
      {"set_settings", json::object(), R"(Command "set_settings" is missing its argument "patch".)"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.error, c.error);
  }
  // A refused call must leave no trace: no link opened and no settings file written.
  EXPECT_TRUE(fake.opened.empty());
  EXPECT_FALSE(std::filesystem::exists(shared->settings.path));
}

TEST_F(Commands, ExtraArgumentsAreIgnored) {
  const auto answer = call("play_sound", {{"sound", "cream"}, {"kind", "key"}, {"up", true}, {"loud", 11}});
  ASSERT_TRUE(answer) << answer.error;
  // Without an engine the answer is "false", but the call itself succeeds, which shows that `loud`
  // did no harm.
  EXPECT_EQ(*answer, "false");
}

TEST_F(Commands, StateCarriesSettingsHookErrorPackagedNativeAudioAndQuiet) {
  EXPECT_EQ(*call("get_state"),
            R"({"settings":)" + DEFAULT_SETTINGS +
                R"(,"hookError":"","hookNotice":"","settingsNotice":"","packaged":true,"nativeAudio":false,)"
                R"("audioOutput":false,"quiet":false,"userSounds":[],"packs":[]})");
  {
    // The block releases the lock before get_state runs, so that the command can take it itself.
    std::lock_guard lock(shared->hook_error_lock);
    shared->hook_error = "Global keyboard listener could not start. Restart Plinkmoor to try again.";
  }
  shared->settings.current.volume = 12.5;
  const json state = json::parse(*call("get_state"));
  EXPECT_EQ(state["hookError"], "Global keyboard listener could not start. Restart Plinkmoor to try again.");
  EXPECT_EQ(state["settings"]["volume"], 12.5);
  EXPECT_EQ(state["packaged"], true);
  EXPECT_EQ(state["nativeAudio"], false);
  shared->quiet = true;
  EXPECT_EQ(json::parse(*call("get_state"))["quiet"], true);
}

// Two separate facts: nativeAudio says that there is an engine, audioOutput that its output is
// live. Clearing `live` turns only the second to false.
TEST_F(Commands, StateSaysWhetherTheOutputIsOpen) {
  shared->audio = test_engine(44100.0f);
  EXPECT_EQ(json::parse(*call("get_state"))["audioOutput"], true);
  shared->audio->live = false;
  const json state = json::parse(*call("get_state"));
  EXPECT_EQ(state["audioOutput"], false);
  EXPECT_EQ(state["nativeAudio"], true);
}

// The tray holds the selected sound's bank; a page that starts (its first call
// is get_state) may play any sound until its window process goes.
TEST_F(Commands, APageHoldsEverySoundsBankUntilItIsReleased) {
  shared->audio = test_engine();
  shared->settings.current.sound = std::string_view("glass");
  // The wish follows the shared state at each call: `selected` comes from the settings, `all` from
  // whether a page is there.
  EXPECT_EQ(render_wish(*shared).selected, std::string_view("glass"));
  EXPECT_FALSE(render_wish(*shared).all);
  ASSERT_TRUE(call("get_state"));
  EXPECT_TRUE(render_wish(*shared).all);
  // Noting the page is not enough; get_state must also have asked the engine to render.
  EXPECT_TRUE(shared->audio->render_asked);
  window_client_gone(shell, *shared, 1, "it closed the connection");
  EXPECT_FALSE(render_wish(*shared).all);
  shared->audio = nullptr;  // without native playback there is nothing to render
  ASSERT_TRUE(call("get_state"));
  EXPECT_TRUE(render_wish(*shared).all);
}

// A listener that hears only some applications says so beside a working hook.
TEST_F(Commands, StateCarriesTheHooksNotice) {
  // The notice has a field of its own and must leave hookError empty, since the hook does work.
  set_hook_notice(*shared, "Plinkmoor hears only some apps' keys.");
  const json state = json::parse(*call("get_state"));
  EXPECT_EQ(state["hookNotice"], "Plinkmoor hears only some apps' keys.");
  EXPECT_EQ(state["hookError"], "");
}

// JSON text has to be UTF-8, and nlohmann's dump() throws on a stray byte by default. The byte
// 0xFF must come out as U+FFFD, which is EF BF BD in UTF-8, so one bad message cannot cost the
// page its whole state.
TEST_F(Commands, StateSurvivesTextThatIsNotUtf8) {
  {
    std::lock_guard lock(shared->hook_error_lock);
    shared->hook_error = "bad \xff byte";
  }
  const auto answer = call("get_state");
  ASSERT_TRUE(answer) << answer.error;
  EXPECT_EQ(json::parse(*answer)["hookError"], "bad \xEF\xBF\xBD byte");
}

TEST_F(Commands, SetSettingsSavesAnswersTheRecordAndAnnouncesIt) {
  const auto answer = call("set_settings", {{"patch", {{"volume", 80}, {"sound", "mx-blue"}}}});
  ASSERT_TRUE(answer) << answer.error;
  const std::string expected =
      R"({"enabled":true,"volume":80.0,"sound":"mx-blue","variation":true,"release":true,"startup":false,"quietFullscreen":true})";
  EXPECT_EQ(*answer, expected);
  EXPECT_EQ(read_text(shared->settings.path), expected);
  EXPECT_EQ(fake.emitted, (std::vector<Shell::Emitted>{{"settings", expected}}));
  EXPECT_TRUE(fake.login_calls.empty());
  EXPECT_EQ(json::parse(*call("get_state"))["settings"], json::parse(expected));
}

TEST_F(Commands, AChangeOverAFileThatDidNotLoadSaysOnceThatItWasKept) {
  std::filesystem::create_directories(shared->settings.path.parent_path());
  write_text(shared->settings.path, "{\"volume\":");
  // The fixture does not load the file itself, so the reader's finding is carried over by hand.
  shared->settings.file_unreadable = read_settings_file(shared->settings.path).unreadable;
  const std::string text = "settings.json could not be read; kept it as settings.json.bad.";

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(call("set_settings", {{"patch", {{"volume", 80}}}}));
  // By now the first save has moved the broken file aside and written a good one, so this save has
  // nothing to keep and must add no second message.
  ASSERT_TRUE(call("set_settings", {{"patch", {{"volume", 70}}}}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "settings: " + text + "\n");
  EXPECT_EQ(read_text(kept_path_for(shared->settings.path)), "{\"volume\":");
  std::vector<std::string> notices;
  for (const auto& e : fake.emitted)
    if (e.event == "notice") notices.push_back(e.payload);
  // Event payloads are JSON, so the expected text is compared in its quoted form.
  EXPECT_EQ(notices, std::vector<std::string>{json(text).dump()});
  // A page that starts afterwards is told too.
  EXPECT_EQ(json::parse(*call("get_state"))["settingsNotice"], text);
}

TEST_F(Commands, AnEditOnDiskReachesThePageTheTrayAndTheLoginItem) {
  ASSERT_TRUE(build_tray(shell, tray_record(*shared, {})));
  ASSERT_TRUE(call("set_settings", {{"patch", {{"volume", 20}}}}));
  // Drops the event of the command's own save, so that the checks below see only what reading the
  // file causes.
  fake.emitted.clear();
  settings_file_changed(shell, *shared);  // the program's own save, read back
  EXPECT_TRUE(fake.emitted.empty());

  // Four fields are left out here and come out with their default values, while the volume 10
  // becomes 10.0. The change must arrive in four places: the event, the tray's mark, the login
  // item and the next get_state.
  write_text(shared->settings.path, R"({"enabled":false,"volume":10,"startup":true})");
  settings_file_changed(shell, *shared);
  const std::string expected =
      R"({"enabled":false,"volume":10.0,"sound":"cream","variation":true,"release":true,"startup":true,"quietFullscreen":true})";
  EXPECT_EQ(fake.emitted, (std::vector<Shell::Emitted>{{"settings", expected}}));
  EXPECT_EQ(fake.checks.back(), (std::pair<std::string, bool>{"sounds", false}));
  EXPECT_EQ(fake.login_calls, std::vector<bool>{true});
  EXPECT_EQ(json::parse(*call("get_state"))["settings"], json::parse(expected));

  // Edited into something unreadable: the record stays.
  write_text(shared->settings.path, "{");
  settings_file_changed(shell, *shared);
  // Still the one event from the good edit, and still its volume: a broken file is neither
  // announced nor taken as a reset.
  EXPECT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(shared->settings.current.volume, 10);
}

// The mark is set after each change, even one that only touches the volume, so the second entry
// repeats `false`.
TEST_F(Commands, SetSettingsMovesTheTraysSoundsMark) {
  ASSERT_TRUE(build_tray(shell, tray_record(*shared, {})));
  ASSERT_TRUE(call("set_settings", {{"patch", {{"enabled", false}}}}));
  ASSERT_TRUE(call("set_settings", {{"patch", {{"volume", 20}}}}));
  EXPECT_EQ(fake.checks, (std::vector<std::pair<std::string, bool>>{{"sounds", false}, {"sounds", false}}));
}

// Only "cream" gets a bank here, so the four names in the loop answer "false"; "Cream" differs
// from it only in case. An unknown kind such as "huge" still plays.
TEST_F(Commands, PlaySoundPlaysOnlyCatalogueSoundsThatHaveABank) {
  shared->audio = test_engine();
  ASSERT_TRUE(
      install(*shared->audio, "cream", 48000, {{false, "key", {0.5f, 0.5f}}, {false, "space", {0.25f, 0.25f}}}));
  EXPECT_EQ(*call("play_sound", {{"sound", "cream"}, {"kind", "space"}, {"up", false}}), "true");
  EXPECT_EQ(*call("play_sound", {{"sound", "cream"}, {"kind", "huge"}, {"up", false}}), "true");  // a plain key
  for (const char* sound : {"crisp", "Cream", "nope", ""})
    EXPECT_EQ(*call("play_sound", {{"sound", sound}, {"kind", "key"}, {"up", false}}), "false") << sound;
  // Only the two calls answered with "true" count as played.
  EXPECT_EQ(shared->audio->played.load(), 2u);
}

// An array has no named fields to apply, so the call succeeds and answers the unchanged record.
// Only a missing patch is an error.
TEST_F(Commands, SetSettingsTakesAnyJsonAsThePatch) {
  const auto answer = call("set_settings", {{"patch", json::array({1, 2})}});
  ASSERT_TRUE(answer) << answer.error;
  EXPECT_EQ(*answer, DEFAULT_SETTINGS);
}

// The login item is tried before anything is stored. When it fails, its text becomes the command's
// error, and the volume in the same patch is not saved either.
TEST_F(Commands, StartupChangesDriveTheLoginItemAndItsFailureKeepsEverything) {
  fake.login_answer = Status::fail("Could not write the autostart entry.");
  const auto refused = call("set_settings", {{"patch", {{"startup", true}, {"volume", 10}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, "Could not write the autostart entry.");
  EXPECT_EQ(fake.login_calls, std::vector<bool>{true});
  EXPECT_FALSE(std::filesystem::exists(shared->settings.path));
  EXPECT_TRUE(fake.emitted.empty());
  EXPECT_FALSE(shared->settings.current.startup);

  fake.login_answer = success();
  ASSERT_TRUE(call("set_settings", {{"patch", {{"startup", true}}}}));
  ASSERT_TRUE(call("set_settings", {{"patch", {{"startup", true}, {"volume", 3}}}}));  // unchanged: no call
  ASSERT_TRUE(call("set_settings", {{"patch", {{"startup", false}}}}));
  // The entries are the refused try, the successful one and the switching off. The patch that
  // repeated `startup` as true added none.
  EXPECT_EQ(fake.login_calls, (std::vector<bool>{true, true, false}));
}

TEST_F(Commands, AStartWritesTheLoginItemAgainOnlyWhileLaunchAtLoginIsOn) {
  // An item written by an earlier version may start the program differently.
  EXPECT_TRUE(renew_login_item(shell, *shared));
  EXPECT_TRUE(fake.login_calls.empty());
  shared->settings.current.startup = true;
  EXPECT_TRUE(renew_login_item(shell, *shared));
  EXPECT_EQ(fake.login_calls, std::vector<bool>{true});
  // A failed renewal is reported to the caller but does not switch the setting off.
  fake.login_answer = Status::fail("Could not write the autostart entry.");
  EXPECT_EQ(renew_login_item(shell, *shared).error, "Could not write the autostart entry.");
  EXPECT_TRUE(shared->settings.current.startup);
}

// Each call hides the window again, even if it is hidden already. With no window behind the handle
// the answer is still "null", and the count of recorded calls stays at 2.
TEST_F(Commands, HideWindowAnswersNothingEvenWithoutAWindow) {
  EXPECT_EQ(*call("hide_window"), "null");
  EXPECT_EQ(*call("hide_window"), "null");
  EXPECT_EQ(fake.window_calls, (std::vector<std::string>{"hide", "hide"}));
  shared->window = fake_window(fake, false);
  EXPECT_EQ(*call("hide_window"), "null");
  EXPECT_EQ(fake.window_calls.size(), 2u);
}

// The target is a key for a configured address, not an address itself. It has to match exactly, so
// another case, a trailing space or newline, or a full URL is refused and nothing is opened.
TEST_F(Commands, OpenLinkOpensOnlyTheTwoTargets) {
  EXPECT_EQ(*call("open_link", {{"target", "creator"}}), "null");
  EXPECT_EQ(*call("open_link", {{"target", "kofi"}}), "null");
  EXPECT_EQ(fake.opened, (std::vector<std::string>{std::string(config::creator_url), std::string(config::kofi_url)}));
  for (const char* target : {"Creator", "KOFI", "", "kofi ", "https://example.com", "creator\n"}) {
    const auto answer = call("open_link", {{"target", target}});
    ASSERT_FALSE(answer) << target;
    EXPECT_EQ(answer.error, "Unknown link.");
  }
  EXPECT_EQ(fake.opened.size(), 2u);
}

// The opener's own message reaches the page unchanged, so it can be told from the command's
// "Unknown link.".
TEST_F(Commands, OpenLinkPassesTheOpenersTextOn) {
  fake.open_answer = Status::fail("No application is registered as handling this file");
  const auto answer = call("open_link", {{"target", "kofi"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error, "No application is registered as handling this file");
}

// A missing engine is no error: play_sound answers "false" whatever the sound and kind, and the
// statistics keep their usual fields with zeros.
TEST_F(Commands, WithoutNativeAudioPlaybackCommandsAnswerTheNoEngineValues) {
  EXPECT_EQ(*call("play_sound", {{"sound", "cream"}, {"kind", "key"}, {"up", false}}), "false");
  EXPECT_EQ(*call("play_sound", {{"sound", "nope"}, {"kind", "huge"}, {"up", true}}), "false");
  EXPECT_EQ(*call("audio_stats"), R"({"native":false,"played":0,"rate":0,"ready":0})");
}

// A null Shared stands for a program that has not finished starting. get_state has nothing to
// report and is refused with a message, while hide_window must still succeed without touching the
// state.
TEST_F(Commands, BeforeStartUpStateCommandsAreRefusedButNothingBreaks) {
  CommandCall c;
  c.name = "get_state";
  const auto answer = handle_command(shell, nullptr, c);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error, "Plinkmoor is still starting.");
  c.name = "hide_window";
  EXPECT_TRUE(handle_command(shell, nullptr, c));
}
