#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "audio/bank_fixture.h"
#include "audio/engine.h"
#include "fake_shell.h"
#include "platform/files.h"
#include "shell/output_status.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/os_codes.h"
#include "support/temp_folder.h"

using nlohmann::json;
using Calls = std::vector<std::string>;

namespace {

class WindowRules : public ::testing::Test {
 protected:
  Shell fake;
  Shell& shell = fake;
  Shared shared;
};

}  // namespace

TEST_F(WindowRules, ShowRestoresAMinimisedWindowThenShowsAndFocuses) {
  fake.minimised = true;
  show_main_window(shell);
  EXPECT_EQ(fake.window_calls, (Calls{"is_minimised", "unminimise", "show", "focus"}));
}

TEST_F(WindowRules, ShowLeavesAWindowThatIsNotMinimisedAsItIs) {
  show_main_window(shell);
  EXPECT_EQ(fake.window_calls, (Calls{"is_minimised", "show", "focus"}));
}

TEST_F(WindowRules, WithoutAWindowNothingHappens) {
  fake.has_window = false;
  show_main_window(shell);
  hide_window(shell);
  handle_window_event(shell, shared, {WindowEvent::Kind::close_requested});
  EXPECT_TRUE(fake.window_calls.empty());
}

TEST_F(WindowRules, ClosingAndMinimisingHide) {
  struct Case {
    WindowEvent::Kind kind;
    bool minimised;
    Calls calls;
  };
  const Case cases[] = {
      {WindowEvent::Kind::close_requested, false, {"hide"}},
      {WindowEvent::Kind::resized, true, {"is_minimised", "hide"}},
      {WindowEvent::Kind::resized, false, {"is_minimised"}},
      {WindowEvent::Kind::other, true, {}},
  };
  for (const auto& c : cases) {
    fake.window_calls.clear();
    fake.minimised = c.minimised;
    handle_window_event(shell, shared, {c.kind});
    EXPECT_EQ(fake.window_calls, c.calls) << static_cast<int>(c.kind) << " minimised " << c.minimised;
  }
}

TEST_F(WindowRules, FocusChangesAreStored) {
  EXPECT_FALSE(shared.window_focused.load());
  handle_window_event(shell, shared, {WindowEvent::Kind::focus_changed, true});
  EXPECT_TRUE(shared.window_focused.load());
  handle_window_event(shell, shared, {WindowEvent::Kind::focus_changed, false});
  EXPECT_FALSE(shared.window_focused.load());
  EXPECT_TRUE(fake.window_calls.empty());
}

namespace {

class TrayRules : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  Shell& shell = fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  const unsigned char png[4] = {0x89, 'P', 'N', 'G'};

  void SetUp() override { shared->settings.path = folder.path / "settings.json"; }

  void build(bool enabled) {
    const Status built = build_tray(shell, tray_record(enabled, png));
    EXPECT_TRUE(built) << built.error;
  }
  void choose(std::string_view id) { handle_tray_menu(shell, *shared, id); }
};

std::vector<std::tuple<std::string, std::string, MenuEntry::Kind, bool>> entries(const TrayConfig& tray) {
  std::vector<std::tuple<std::string, std::string, MenuEntry::Kind, bool>> out;
  for (const auto& e : tray.menu) out.emplace_back(e.id, e.text, e.kind, e.checked);
  return out;
}

}  // namespace

TEST_F(TrayRules, RecordHasTheFourEntriesInOrderAndTheTooltip) {
  build(false);
  EXPECT_EQ(fake.tray.id, "main");
  EXPECT_EQ(fake.tray.tooltip, "Plinkmoor \xC2\xB7 keyboard sounds");
  EXPECT_FALSE(fake.tray.menu_on_left_click);
  EXPECT_EQ(fake.tray.png.size(), 4u);
  using K = MenuEntry::Kind;
  EXPECT_EQ(entries(fake.tray), (decltype(entries(fake.tray)){{"open", "Open Plinkmoor", K::plain, false},
                                                              {"sounds", "Keyboard sounds", K::check, false},
                                                              {"", "", K::separator, false},
                                                              {"quit", "Quit Plinkmoor", K::plain, false}}));
  for (const auto& e : fake.tray.menu) EXPECT_TRUE(e.enabled);
  EXPECT_TRUE(tray_record(true, {}).menu[1].checked);
}

// The tooltip tells what the listener's notice says, and keeps its own
// text while there is nothing to tell.
TEST_F(TrayRules, TheHooksNoticeBecomesTheTooltip) {
  build(true);
  show_hook_notice(shell, *shared);
  EXPECT_TRUE(fake.tooltips.empty());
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
  shared->quiet = true;
  shared->audio->live = false;
  show_audio_output(shell, *shared);
  shared->audio->live = true;
  show_audio_output(shell, *shared);
  EXPECT_EQ(fake.tooltips, (std::vector<std::string>{"Plinkmoor \xC2\xB7 no audio output",
                                                     "Plinkmoor \xC2\xB7 quiet while a full-screen app is in front"}));
  EXPECT_EQ(fake.emitted, (std::vector<Shell::Emitted>{{"audio-output", R"({"available":false})"},
                                                       {"audio-output", R"({"available":true})"}}));
}

TEST_F(TrayRules, BuildFailureIsReported) {
  fake.tray_failure = "no status area";
  const Status built = build_tray(shell, tray_record(true, png));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error, "no status area");
}

TEST_F(TrayRules, MenuOpenShowsQuitExitsZeroOthersDoNothing) {
  build(true);
  choose("open");
  EXPECT_EQ(fake.window_calls, (Calls{"is_minimised", "show", "focus"}));
  choose("nothing");
  choose("Quit");
  EXPECT_TRUE(fake.exits.empty());
  choose("quit");
  EXPECT_EQ(fake.exits, std::vector<int>{0});
  EXPECT_EQ(fake.window_calls.size(), 3u);
}

TEST_F(TrayRules, OnlyAReleasedLeftClickShowsTheWindow) {
  build(true);
  using E = TrayIconEvent;
  const TrayIconEvent ignored[] = {
      {E::Kind::click, E::Button::left, E::State::pressed},
      {E::Kind::click, E::Button::right, E::State::released},
      {E::Kind::click, E::Button::middle, E::State::released},
      {E::Kind::double_click, E::Button::left, E::State::released},
      {E::Kind::enter, E::Button::left, E::State::released},
      {E::Kind::move, E::Button::left, E::State::released},
      {E::Kind::leave, E::Button::left, E::State::released},
  };
  for (const auto& event : ignored) handle_tray_icon(shell, event);
  EXPECT_TRUE(fake.window_calls.empty());
  handle_tray_icon(shell, {E::Kind::click, E::Button::left, E::State::released});
  EXPECT_EQ(fake.window_calls, (Calls{"is_minimised", "show", "focus"}));
}

TEST_F(TrayRules, SoundsTogglesEnabledSetsTheMarkAndAnnounces) {
  build(true);
  choose("sounds");
  EXPECT_FALSE(shared->settings.current.enabled);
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
  EXPECT_TRUE(shared->settings.current.enabled);
  EXPECT_TRUE(fake.checks.empty());
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "app-error");
  EXPECT_EQ(json::parse(fake.emitted[0].payload), os_error_text(OS_CODES.folder_under_a_file));
}

TEST_F(TrayRules, APoisonedLockReportsItsText) {
  build(true);
  try {
    PoisonGuard guard(shared->settings.lock);
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  choose("sounds");
  ASSERT_EQ(fake.emitted.size(), 1u);
  EXPECT_EQ(fake.emitted[0].event, "app-error");
  EXPECT_EQ(fake.emitted[0].payload, "\"poisoned lock: another task failed inside\"");
  EXPECT_TRUE(fake.checks.empty());
}
