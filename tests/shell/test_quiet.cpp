// Quiet while a full-screen app is in front: what the watch's answer and the
// setting do to the dispatcher's flag, the tray, the page and get_state.

#include <gtest/gtest.h>

#include <memory>

#include "fake_shell.h"
#include "shell/commands.h"
#include "shell/quiet.h"
#include "shell/settings_change.h"
#include "shell/tray.h"
#include "support/temp_folder.h"

using nlohmann::json;
using Emitted = std::vector<Shell::Emitted>;

namespace {

// The two escaped bytes are the UTF-8 middle dot. A space must follow them, since a hex escape
// takes in every hex digit after it.
const std::string QUIET_TOOLTIP = "Plinkmoor \xC2\xB7 quiet while a full-screen app is in front";
const std::string TOOLTIP = "Plinkmoor \xC2\xB7 keyboard sounds";
// Payloads are compared as text, so spacing and key names must match to the letter.
const Shell::Emitted QUIET_ON{"quiet", R"({"quiet":true})"};
const Shell::Emitted QUIET_OFF{"quiet", R"({"quiet":false})"};

// The tray is built in SetUp, so the tests see the tooltip changes that follow. A failed assertion
// there keeps the test body from running.
class Quiet : public ::testing::Test {
 protected:
  TempFolder folder;
  Shell fake;
  Shell& shell = fake;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  void SetUp() override {
    shared->settings.path = folder.path / "settings.json";
    shared->window = fake_window(fake);
    ASSERT_TRUE(build_tray(shell, tray_record(*shared, {})));
  }
  void change(const json& patch) {
    ASSERT_TRUE(change_settings(shell, *shared, patch));
    // Each change also emits "settings". Dropping those leaves only the quiet events, which the
    // tests compare as a whole list.
    std::erase_if(fake.emitted, [](const Shell::Emitted& e) { return e.event == "settings"; });
  }
  // Asks the way the page does, so the tests check the answer of get_state as well as the flag
  // behind it.
  bool state_quiet() {
    CommandCall call;
    call.name = "get_state";
    return json::parse(*handle_command(shell, shared.get(), call))["quiet"].get<bool>();
  }
};

}  // namespace

TEST_F(Quiet, AFullScreenAppInFrontMakesItQuietUntilItLeaves) {
  EXPECT_FALSE(state_quiet());
  set_fullscreen_in_front(shell, *shared, true);
  EXPECT_TRUE(shared->quiet.load());
  EXPECT_TRUE(state_quiet());
  EXPECT_TRUE(shared->settings.current.enabled);  // not a pause
  set_fullscreen_in_front(shell, *shared, true);  // the same answer again tells nobody
  set_fullscreen_in_front(shell, *shared, false);
  EXPECT_FALSE(shared->quiet.load());
  EXPECT_FALSE(state_quiet());
  EXPECT_EQ(fake.emitted, (Emitted{QUIET_ON, QUIET_OFF}));
  EXPECT_EQ(fake.tooltips, (std::vector<std::string>{QUIET_TOOLTIP, TOOLTIP}));
}

TEST_F(Quiet, TheSettingDecidesWhetherFullScreenMakesItQuiet) {
  change({{"quietFullscreen", false}});
  // The watch's answer is remembered even while the setting is off. That is why turning the
  // setting on below makes it quiet with no new answer.
  set_fullscreen_in_front(shell, *shared, true);
  EXPECT_FALSE(shared->quiet.load());
  EXPECT_TRUE(fake.emitted.empty());
  change({{"quietFullscreen", true}});  // while the app is still in front
  EXPECT_TRUE(shared->quiet.load());
  // Had this sent an event or set a tooltip again, the exact lists below would have an extra
  // entry.
  change({{"volume", 10}});  // other changes leave it as it is
  change({{"quietFullscreen", false}});
  EXPECT_FALSE(shared->quiet.load());
  EXPECT_EQ(fake.emitted, (Emitted{QUIET_ON, QUIET_OFF}));
  EXPECT_EQ(fake.tooltips, (std::vector<std::string>{QUIET_TOOLTIP, TOOLTIP}));
}

TEST_F(Quiet, TheListenersNoticeComesBackAsTheTooltipWhenQuietEnds) {
  // Setting the notice records no tooltip by itself here; it is what the tooltip returns to
  // instead of the usual text.
  set_hook_notice(*shared, "Plinkmoor hears only some apps' keys.");
  set_fullscreen_in_front(shell, *shared, true);
  set_fullscreen_in_front(shell, *shared, false);
  EXPECT_EQ(fake.tooltips, (std::vector<std::string>{QUIET_TOOLTIP, "Plinkmoor hears only some apps' keys."}));
}

TEST_F(Quiet, APoisonedSettingsLockKeepsTheLastDecision) {
  set_fullscreen_in_front(shell, *shared, true);
  // With the lock poisoned the setting cannot be consulted, so the flag stays on and neither the
  // page nor the tray hears of an end.
  shared->settings.lock.poisoned = true;
  set_fullscreen_in_front(shell, *shared, false);
  EXPECT_TRUE(shared->quiet.load());
  EXPECT_EQ(fake.emitted, (Emitted{QUIET_ON}));
}
