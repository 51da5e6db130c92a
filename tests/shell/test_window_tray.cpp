/*
 * Checks the rules for the window and the tray icon by calling the real handlers with a fake
 * shell, which records every call, tooltip, event, timer and exit for the tests to read. Window
 * tests send commands as numbered clients or hand events straight to the handlers; tray tests
 * build the tray and then feed it menu ids and icon events. Both work on a Shared, whose settings,
 * focus, page and window state the handlers read and change. A fake window has to be in Shared
 * before any handler runs, so both fixtures put one there in SetUp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "audio/bank_fixture.h"
#include "audio/engine.h"
#include "export/export_sounds.h"
#include "fake_shell.h"
#include "platform/files.h"
#include "shell/output_status.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/os_codes.h"
#include "support/temp_folder.h"
#include "synth/catalogue.h"

using nlohmann::json;
using Calls = std::vector<std::string>;

namespace {

// Calls go in through shell and results are read through fake; both names mean the same object.
class WindowRules : public ::testing::Test {
 protected:
  Shell fake;
  Shell& shell = fake;
  Shared shared;

  // The tests count on this window being attached as client 1, which is why other client numbers
  // are turned away.
  void SetUp() override { shared.window = fake_window(fake); }

  // Sends a command the way a connected process would. Client 1 is the attached window, so a test
  // passes another number to speak as somebody else. The leading 1 in the request is the same for
  // every call and tells no senders apart.
  CommandAnswer window_command(const std::string& name, nlohmann::json args = nlohmann::json::object(),
                               ClientId client = 1) {
    return handle_window_command(shell, shared, client, ChannelRequest{1, name, std::move(args)});
  }
};

// All fields but the kind keep their defaults. The tests rely on that: a visibility_changed made
// here means hidden, and a resized means not minimised.
WindowEvent event_of(WindowEvent::Kind kind) { return WindowEvent{kind}; }

}  // namespace

// The window process unminimises, shows and focuses itself when told to show.
TEST_F(WindowRules, OpeningTellsAnAttachedWindowToShow) {
  open_window(shell, shared);
  EXPECT_EQ(fake.window_calls, (Calls{"show"}));
  EXPECT_TRUE(fake.tooltips.empty());
}

// Replaces the attached window from SetUp with one that cannot start, then follows the tooltip
// through three stages: the failed start, the process's own reason, and a window that attaches
// after all.
TEST_F(WindowRules, AWindowThatCannotStartIsToldInTheTrayAndNothingElseBreaks) {
  ASSERT_TRUE(build_tray(shell, tray_record(shared, {})));
  shared.window = fake_window(fake, false);
  open_window(shell, shared);
  EXPECT_TRUE(fake.window_calls.empty());
  ASSERT_EQ(fake.tooltips.size(), 1u);
  // Matched as a part of the tooltip, so text that follows the path is free to differ.
  EXPECT_NE(fake.tooltips[0].find("the window could not open: could not start /nonexistent/plinkmoor-window"),
            std::string::npos)
      << fake.tooltips[0];
  EXPECT_FALSE(shared.window->starting);
  // Its own word, when it can still give it, replaces the guess.
  shared.window->starting = true;
  // Client 2 is not attached, yet it is heard: a process that fails while starting has to report
  // before it could attach. The exit status arrives afterwards and must not replace this better
  // reason.
  ASSERT_TRUE(window_command("window_failed", {{"reason", "no display is set"}}, 2));
  window_process_ended(shell, shared, {false, "exited with status 1"});
  EXPECT_EQ(fake.tooltips.back(), "Plinkmoor \xC2\xB7 the window could not open: no display is set");
  // A window that comes after all takes the message back.
  ASSERT_TRUE(window_command("attach_window", nlohmann::json::object(), 3));
  EXPECT_EQ(fake.tooltips.back(), "Plinkmoor \xC2\xB7 keyboard sounds");
}

// A close request hides the window instead of ending it, and a resize counts only when it says
// minimised.
TEST_F(WindowRules, ClosingAndMinimisingHide) {
  struct Case {
    WindowEvent event;
    Calls calls;
  };
  WindowEvent minimised{WindowEvent::Kind::resized};
  minimised.minimised = true;
  const Case cases[] = {
      {event_of(WindowEvent::Kind::close_requested), {"hide"}},
      {minimised, {"hide"}},
      {event_of(WindowEvent::Kind::resized), {}},
      {event_of(WindowEvent::Kind::other), {}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the calls compared below come from one event alone.
    fake.window_calls.clear();
    // Goes through the JSON form and the command, so a kind that is written one way and read
    // another fails here too.
    ASSERT_TRUE(window_command("window_event", window_event_json(c.event)));
    EXPECT_EQ(fake.window_calls, c.calls) << window_event_json(c.event).dump();
  }
}

TEST_F(WindowRules, FocusChangesAreStoredAndHidingDropsTheFocus) {
  EXPECT_FALSE(shared.window_focused.load());
  WindowEvent focus{WindowEvent::Kind::focus_changed};
  focus.focused = true;
  handle_window_event(shell, shared, focus);
  EXPECT_TRUE(shared.window_focused.load());
  // No focus_changed event is sent here: hiding alone has to clear the flag.
  handle_window_event(shell, shared, event_of(WindowEvent::Kind::visibility_changed));
  EXPECT_FALSE(shared.window_focused.load());
}

// Hidden for a while, the window's process is told to go; shown again in time, it stays.
TEST_F(WindowRules, AWindowHiddenForAWhileIsToldToExit) {
  WindowEvent shown{WindowEvent::Kind::visibility_changed};
  shown.visible = true;
  // Hidden, then shown before the timer runs: the timer from the hiding must then do nothing, or a
  // window in use would be told to exit.
  handle_window_event(shell, shared, event_of(WindowEvent::Kind::visibility_changed));
  handle_window_event(shell, shared, shown);
  run_timers(fake);
  EXPECT_TRUE(fake.window_calls.empty());

  handle_window_event(shell, shared, event_of(WindowEvent::Kind::visibility_changed));
  // Exactly one timer, so nothing is left over from the first hiding after run_timers. The wait is
  // 30'000 ms, half a minute.
  ASSERT_EQ(fake.timers.size(), 1u);
  EXPECT_EQ(fake.timers[0].first, std::chrono::milliseconds(30'000));
  run_timers(fake);
  EXPECT_EQ(fake.window_calls, (Calls{"exit"}));
  // Told to go, its end is no failure.
  window_client_gone(shell, shared, 1, "it closed the connection");
  // The lost connection and the ended process are reported one after the other. The second carries
  // the same false flag as the failed start tested above, yet no failure text may remain.
  window_process_ended(shell, shared, {false, "exited with status 0"});
  EXPECT_FALSE(attached_window(*shared.window));
  EXPECT_TRUE(shared.window->failure.empty());
}

// The five reports follow each other at once, so all fall within one minute: the first three are
// answered with reload true, the fourth and fifth with false. Running out of reloads is still a
// successful answer, not an error.
TEST_F(WindowRules, APageThatKeepsDyingIsReloadedThreeTimesAMinute) {
  for (const bool reload : {true, true, true, false, false}) {
    const auto answer = window_command("page_ended", {{"reason", "crashed or was killed"}});
    ASSERT_TRUE(answer) << answer.error;
    EXPECT_EQ(nlohmann::json::parse(*answer)["reload"], reload);
  }
}

// Client 2 is refused because client 1 is attached. The last two commands come from client 1
// itself, so they fail for their kind alone: an unknown word, then a number where text belongs.
TEST_F(WindowRules, OnlyTheAttachedWindowSpeaksForTheWindow) {
  EXPECT_EQ(window_command("attach_window", nlohmann::json::object(), 2).error, "A window is open already.");
  EXPECT_FALSE(window_command("window_event", {{"kind", "close_requested"}}, 2));
  EXPECT_FALSE(window_command("page_ended", {{"reason", "x"}}, 2));
  EXPECT_FALSE(window_command("window_event", {{"kind", "explode"}}));
  EXPECT_FALSE(window_command("window_event", {{"kind", 3}}));
  EXPECT_TRUE(fake.window_calls.empty());
}

// Sorted because directory_iterator gives entries in no fixed order, and two folders with the same
// files must compare equal.
std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The studio's "Export WAV" writes what `--export-wav DIR --sound ID` writes.
TEST_F(WindowRules, ExportWavWritesTheSoundsVariantsLikeTheCommandLine) {
  TempFolder temp;
  const auto chosen = temp.path / "chosen folder";
  const auto answer = window_command("export_wav", {{"sound", "mx-red"}, {"folder", chosen.string()}});
  ASSERT_TRUE(answer) << answer.error;
  // Success has nothing to tell, so the answer is the JSON text null.
  EXPECT_EQ(*answer, "null");

  const auto reference = temp.path / "reference";
  std::ostringstream said;
  ASSERT_TRUE(export_sounds(ExportRequest{reference, "mx-red"}, {}, said));
  const auto names = file_names(chosen);
  EXPECT_EQ(names, file_names(reference));
  // Without this, two empty folders would pass as equal.
  EXPECT_GT(names.size(), 4u);
  // Compares whole contents, which works only while exporting the same sound twice gives the same
  // bytes.
  for (const auto& name : names) EXPECT_EQ(read_text(chosen / name), read_text(reference / name)) << name;
}

// Each request is wrong in one respect, and the error must name that one.
TEST_F(WindowRules, ExportWavRefusesWithAPlainTextAndWritesNothing) {
  TempFolder temp;
  // A plain file, so the folder "inside" it asked for below can never be created.
  const auto blocked = temp.path / "a file";
  write_text(blocked, "not a folder");
  const auto folder = (temp.path / "out").string();
  struct Case {
    nlohmann::json args;
    ClientId client;
    std::string starts;
  };
  const Case cases[] = {
      {{{"sound", "mx-red"}, {"folder", folder}}, 2, "Only the window may send \"export_wav\"."},
      {{{"sound", "no-such-sound"}, {"folder", folder}}, 1, "Unknown sound: no-such-sound."},
      {{{"sound", "mx-red"}, {"folder", "relative/out"}}, 1, "The folder must be a full path: relative/out"},
      {{{"sound", "mx-red"}}, 1, "Command \"export_wav\" needs a sound id and a folder"},
      {{{"sound", 3}, {"folder", folder}}, 1, "Command \"export_wav\" needs a sound id and a folder"},
      {{{"sound", "mx-red"}, {"folder", (blocked / "inside").string()}}, 1, "The folder could not be written: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = window_command("export_wav", c.args, c.client);
    ASSERT_FALSE(answer);
    // rfind with position 0 tests for a prefix, which leaves the end of the message open, such as
    // the reason after "could not be written: ".
    EXPECT_EQ(answer.error.rfind(c.starts, 0), 0u) << answer.error;
  }
  // Three of the refused requests name this usable folder, so sender and sound must be checked
  // before it is created.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(read_text(blocked), "not a folder");
}

TEST_F(WindowRules, ASecondLaunchOpensTheWindowUnlessItIsTheLoginItems) {
  // Client 5 is not the attached window: a launch is accepted from any such newcomer, and
  // "--background" keeps it from showing the window.
  ASSERT_TRUE(window_command("launch", {{"arguments", {"--background"}}}, 5));
  EXPECT_TRUE(fake.window_calls.empty());
  // Spelled json::array() because empty braces would not give an empty array.
  ASSERT_TRUE(window_command("launch", {{"arguments", nlohmann::json::array()}}, 5));
  EXPECT_EQ(fake.window_calls, (Calls{"show"}));
}

TEST_F(WindowRules, AWindowThatGoesClosesThePageAndTheFocus) {
  // Sets both flags first, so that the checks at the end see them cleared and not merely never
  // set.
  shared.window_focused = true;
  note_page_open(shared, true);
  window_client_gone(shell, shared, 7, "someone else");  // not the window: nothing changes
  EXPECT_TRUE(shared.page_open.load());
  window_client_gone(shell, shared, 1, "it closed the connection");
  EXPECT_FALSE(shared.page_open.load());
  EXPECT_FALSE(shared.window_focused.load());
  EXPECT_FALSE(attached_window(*shared.window));
}

namespace {

// Settings are saved into a temporary folder, which is declared first and so destroyed after the
// other members.
class TrayRules : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  Shell& shell = fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  const unsigned char png[4] = {0x89, 'P', 'N', 'G'};

  void SetUp() override {
    shared->settings.path = folder.path / "settings.json";
    shared->window = fake_window(fake);
  }

  // Sets the setting directly, with no save and no event, and does so before tray_record, which
  // takes the check mark from it.
  void build(bool enabled) {
    shared->settings.current.enabled = enabled;
    const Status built = build_tray(shell, tray_record(*shared, png));
    EXPECT_TRUE(built) << built.error;
  }
  void choose(std::string_view id) { handle_tray_menu(shell, *shared, id); }
};

// Flattens the menu so that order, ids, texts, kinds and marks compare in one step. The enabled
// flag is left out and needs its own check.
std::vector<std::tuple<std::string, std::string, MenuEntry::Kind, bool>> entries(const TrayConfig& tray) {
  std::vector<std::tuple<std::string, std::string, MenuEntry::Kind, bool>> out;
  for (const auto& e : tray.menu) out.emplace_back(e.id, e.text, e.kind, e.checked);
  return out;
}

}  // namespace

TEST_F(TrayRules, RecordHasTheFiveEntriesInOrderAndTheTooltip) {
  build(false);
  EXPECT_EQ(fake.tray.id, "main");
  EXPECT_EQ(fake.tray.tooltip, "Plinkmoor \xC2\xB7 keyboard sounds");
  EXPECT_FALSE(fake.tray.menu_on_left_click);
  EXPECT_EQ(fake.tray.png.size(), 4u);
  using K = MenuEntry::Kind;
  EXPECT_EQ(entries(fake.tray), (decltype(entries(fake.tray)){{"open", "Open Plinkmoor", K::plain, false},
                                                              {"sounds", "Keyboard sounds", K::check, false},
                                                              {"sound", "Sound", K::submenu, false},
                                                              {"", "", K::separator, false},
                                                              {"quit", "Quit Plinkmoor", K::plain, false}}));
  for (const auto& e : fake.tray.menu) EXPECT_TRUE(e.enabled);
  // The record is made anew from the settings at each call; menu[1] is the "sounds" entry.
  shared->settings.current.enabled = true;
  EXPECT_TRUE(tray_record(*shared, {}).menu[1].checked);
}

// The tooltip tells what the listener's notice says, and keeps its own
// text while there is nothing to tell.
TEST_F(TrayRules, TheHooksNoticeBecomesTheTooltip) {
  build(true);
  show_hook_notice(shell, *shared);
  EXPECT_TRUE(fake.tooltips.empty());
  // An error alone changes no tooltip here; only the notice set next does.
  set_hook_error(*shared, "Global keyboard listener could not start. Restart Plinkmoor to try again.");
  show_hook_notice(shell, *shared);
  EXPECT_TRUE(fake.tooltips.empty());
  set_hook_notice(*shared, "Plinkmoor hears only some apps' keys.");
  show_hook_notice(shell, *shared);
  EXPECT_EQ(fake.tooltips, std::vector<std::string>{"Plinkmoor hears only some apps' keys."});
}

// An output that has not opened or was lost outranks every other tooltip:
// nothing sounds until it is back. The page hears it as `audio-output`.
TEST_F(TrayRules, NoAudioOutputBecomesTheTooltipUntilTheOutputOpens) {
  build(true);
  shared->audio = test_engine();
  set_hook_notice(*shared, "Plinkmoor hears only some apps' keys.");
  // Three messages now compete. With live false the missing output wins; once live is true the
  // quiet text wins, although the hook notice is still set. So the order is output, quiet, notice.
  shared->quiet = true;
  shared->audio->live = false;
  show_audio_output(shell, *shared);
  shared->audio->live = true;
  show_audio_output(shell, *shared);
  EXPECT_EQ(fake.tooltips, (std::vector<std::string>{"Plinkmoor \xC2\xB7 no audio output",
                                                     "Plinkmoor \xC2\xB7 quiet while a full-screen app is in front"}));
  // Each call also tells the page once, whichever tooltip was chosen.
  EXPECT_EQ(fake.emitted, (std::vector<Shell::Emitted>{{"audio-output", R"({"available":false})"},
                                                       {"audio-output", R"({"available":true})"}}));
}

TEST_F(TrayRules, BuildFailureIsReported) {
  fake.tray_failure = "no status area";
  const Status built = build_tray(shell, tray_record(*shared, png));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error, "no status area");
}

TEST_F(TrayRules, MenuOpenShowsQuitExitsZeroOthersDoNothing) {
  build(true);
  choose("open");
  EXPECT_EQ(fake.window_calls, (Calls{"show"}));
  // Neither id exists: entries are matched by exact id, so "Quit" is not "quit".
  choose("nothing");
  choose("Quit");
  EXPECT_TRUE(fake.exits.empty());
  choose("quit");
  EXPECT_EQ(fake.exits, std::vector<int>{0});
  EXPECT_EQ(fake.window_calls.size(), 1u);
}

TEST_F(TrayRules, OnlyAReleasedLeftClickShowsTheWindow) {
  build(true);
  using E = TrayIconEvent;
  // Each row differs from the accepted event, a released left click, in one field only: its state,
  // its button or its kind.
  const TrayIconEvent ignored[] = {
      {E::Kind::click, E::Button::left, E::State::pressed},
      {E::Kind::click, E::Button::right, E::State::released},
      {E::Kind::click, E::Button::middle, E::State::released},
      {E::Kind::double_click, E::Button::left, E::State::released},
      {E::Kind::enter, E::Button::left, E::State::released},
      {E::Kind::move, E::Button::left, E::State::released},
      {E::Kind::leave, E::Button::left, E::State::released},
  };
  for (const auto& event : ignored) handle_tray_icon(shell, *shared, event);
  EXPECT_TRUE(fake.window_calls.empty());
  handle_tray_icon(shell, *shared, {E::Kind::click, E::Button::left, E::State::released});
  EXPECT_EQ(fake.window_calls, (Calls{"show"}));
}

TEST_F(TrayRules, SoundsTogglesEnabledSetsTheMarkAndAnnounces) {
  build(true);
  choose("sounds");
  EXPECT_FALSE(shared->settings.current.enabled);
  // The setting, the menu mark, the page's event and the saved file must all change together, so
  // each is checked after one click.
  EXPECT_EQ(fake.checks, (std::vector<std::pair<std::string, bool>>{{"sounds", false}}));
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "settings");
  EXPECT_EQ(json::parse(fake.emitted[0].payload)["enabled"], false);
  EXPECT_EQ(json::parse(read_text(shared->settings.path))["enabled"], false);

  choose("sounds");
  EXPECT_TRUE(shared->settings.current.enabled);
  EXPECT_EQ(fake.checks.back(), (std::pair<std::string, bool>{"sounds", true}));
  EXPECT_TRUE(fake.login_calls.empty());  // the toggle never touches the login item
}

TEST_F(TrayRules, AFailedSaveReportsAppErrorAndKeepsEverything) {
  build(true);
  // A plain file where the data folder should be: saving cannot create it.
  write_text(folder.path / "blocker", "");
  shared->settings.path = folder.path / "blocker" / "sub" / "settings.json";
  choose("sounds");
  // The save failed, so the setting still reads true and the mark was never touched; memory, menu
  // and file cannot drift apart.
  EXPECT_TRUE(shared->settings.current.enabled);
  EXPECT_TRUE(fake.checks.empty());
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "app-error");
  // The system's text for this error differs by platform, so the expected text is built from the
  // platform's own code.
  EXPECT_EQ(json::parse(fake.emitted[0].payload), os_error_text(OS_CODES.folder_under_a_file));
}

TEST_F(TrayRules, APoisonedLockReportsItsText) {
  build(true);
  try {
    // The guard must be alive when the exception is thrown: its destructor then runs during
    // unwinding, and that is what poisons the lock.
    PoisonGuard guard(shared->settings.lock);
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  choose("sounds");
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "app-error");
  // The payload is a JSON string, hence the quotes inside it.
  EXPECT_EQ(fake.emitted[0].payload, "\"poisoned lock: another task failed inside\"");
  EXPECT_TRUE(fake.checks.empty());
}
