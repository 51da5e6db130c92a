/*
 * Checks how the program starts: where its data folder is, which command-line flags it obeys, and
 * how run_startup takes its steps through the engine, rendering, tray and keyboard listener. The
 * steps are replaced by callbacks that log their names, so a test can compare the order and see
 * where a failure stopped it. The shared state that run_startup returns is checked too, along with
 * its diagnostics. A missing engine or render thread costs only the sounds, while a failed tray or
 * listener step ends start-up.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "startup.h"
#include "support/environment.h"
#include "support/temp_folder.h"

TEST(DataFolder, TestVariableWinsEvenWhenEmpty) {
  ScopedEnvironment data("PLINKMOOR_TEST_DATA", "/some/where");
  EXPECT_EQ(decide_data_folder().value, std::filesystem::path("/some/where"));
  // Set while the first value is still in scope, so the empty one takes its place. Set but empty
  // must count as a choice; it makes the settings path relative to the working directory.
  ScopedEnvironment empty("PLINKMOOR_TEST_DATA", "");
  const auto folder = decide_data_folder();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder / "settings.json", std::filesystem::path("settings.json"));
}

TEST(VersionFlag, OnlyAFirstArgumentOfExactlyVersionAsksForIt) {
  struct Case {
    std::vector<const char*> argv;
    bool asks;
  };
  // The flag counts at index 1 alone, with an exact, case-sensitive match; later arguments are
  // ignored. In the last row argc is 0 and data() may be null, so the count must be checked before
  // any element is read.
  const Case cases[] = {
      {{"plinkmoor", "--version"}, true},
      {{"plinkmoor", "--version", "more"}, true},
      {{"plinkmoor"}, false},
      {{"plinkmoor", "--Version"}, false},
      {{"plinkmoor", "-v"}, false},
      {{"plinkmoor", "--version="}, false},
      {{"plinkmoor", "x", "--version"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asks_for_version(static_cast<int>(c.argv.size()), c.argv.data()), c.asks)
        << (c.argv.size() > 1 ? c.argv[1] : "(none)");
  }
  EXPECT_EQ(version_line(), "Plinkmoor " PLINKMOOR_VERSION);
}

TEST(BackgroundFlag, AnyArgumentOfExactlyBackgroundAsksForIt) {
  struct Case {
    std::vector<const char*> argv;
    bool asks;
  };
  // Unlike the version flag, this one may stand at any index from 1 up. Index 0 is skipped, so a
  // program that is itself called --background does not ask for it.
  const Case cases[] = {
      {{"plinkmoor", "--background"}, true},
      {{"plinkmoor", "x", "--background"}, true},
      {{"plinkmoor"}, false},
      {{"--background"}, false},  // the program's own name
      {{"plinkmoor", "--Background"}, false},
      {{"plinkmoor", "--background=1"}, false},
      {{}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asks_for_background(static_cast<int>(c.argv.size()), c.argv.data()), c.asks)
        << (c.argv.size() > 1 ? c.argv.back() : "(none)");
}

struct Trace {
  std::vector<std::string> calls;
};

class Startup : public ::testing::Test {
 protected:
  TempFolder folder;
  // Must stay below folder: members are initialized in the order they are declared, and this one
  // reads folder.path.
  ScopedEnvironment data{"PLINKMOOR_TEST_DATA", folder.path.string().c_str()};
  Trace trace;
  std::ostringstream diagnostics;

  // Gives a run with no audio device and a working tray and listener; tests replace single steps.
  // start_rendering stays unset, since without an engine there is nothing to render.
  StartupSteps steps() {
    StartupSteps s;
    s.start_engine = [this]() -> Result<std::shared_ptr<AudioEngine>> {
      trace.calls.push_back("engine");
      return Result<std::shared_ptr<AudioEngine>>::fail("No audio output device was found.");
    };
    s.build_tray = [this](const std::shared_ptr<Shared>& shared) {
      // Logs the enabled state it finds in shared, which shows that the settings were loaded
      // before the tray was built.
      trace.calls.push_back(std::string("tray ") + (shared->settings.current.enabled ? "on" : "off"));
      return success();
    };
    s.start_keyboard_listener = [this](const std::shared_ptr<Shared>& shared) {
      trace.calls.push_back("keyboard");
      // A hook that cannot start leaves its text in shared and still returns success, so the
      // program runs on and can show the message. A failed Status would end start-up instead.
      set_hook_error(*shared, "Global keyboard listener could not start. Restart Plinkmoor to try again.");
      return success();
    };
    return s;
  }
};

TEST_F(Startup, RunsTheStepsInOrderAndBuildsShared) {
  write_text(folder.path / "settings.json", R"({"enabled":false,"volume":12})");
  const auto shared = run_startup(steps(), diagnostics);
  ASSERT_TRUE(shared) << shared.error;
  // "tray off" comes from enabled being false in the file; the defaults would have logged "tray
  // on".
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"engine", "tray off", "keyboard"}));
  EXPECT_EQ((*shared)->settings.path, folder.path / "settings.json");
  EXPECT_EQ((*shared)->settings.current.volume, 12);
  // The failed engine leaves this pointer empty, so code that uses shared->audio has to test it
  // first.
  EXPECT_FALSE((*shared)->audio);
  // Not focused until the toolkit says the window has the keyboard.
  EXPECT_FALSE((*shared)->window_focused.load());
  EXPECT_EQ(read_hook_error(**shared), "Global keyboard listener could not start. Restart Plinkmoor to try again.");
  EXPECT_EQ(diagnostics.str(), "Native audio unavailable: No audio output device was found.\n");
  // Start-up never writes the settings file.
  EXPECT_EQ(read_text(folder.path / "settings.json"), R"({"enabled":false,"volume":12})");
}

// With an engine, rendering starts before the tray and the hook (which take
// a while), and a render thread that cannot start costs the sounds only.
TEST_F(Startup, WithAnEngineRenderingStartsBeforeTheTray) {
  // Runs the same steps with a render thread that starts and one that does not; the order of calls
  // must be the same both times.
  for (const bool starts : {true, false}) {
    trace.calls.clear();
    std::ostringstream said;
    auto s = steps();
    s.start_engine = [this]() -> Result<std::shared_ptr<AudioEngine>> {
      trace.calls.push_back("engine");
      return Result<std::shared_ptr<AudioEngine>>::ok(make_engine(make_voice_list(), 48000));
    };
    s.start_rendering = [this, starts](const std::shared_ptr<Shared>& shared) {
      // Tells apart a shared state that already holds the engine from one that does not, so the
      // expected log also proves the engine is stored before rendering starts.
      trace.calls.push_back(shared->audio ? "rendering" : "rendering without an engine");
      return starts ? success() : Status::fail("the render thread could not start: no threads");
    };
    const auto shared = run_startup(s, said);
    ASSERT_TRUE(shared) << shared.error;
    // There is no settings file in this test, so the default, enabled, gives "tray on".
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"engine", "rendering", "tray on", "keyboard"}));
    EXPECT_EQ(said.str(), starts ? "" : "Sounds unavailable: the render thread could not start: no threads\n");
  }
}

TEST_F(Startup, TrayFailureIsFatalAndStopsBeforeTheKeyboard) {
  auto s = steps();
  s.build_tray = [](const std::shared_ptr<Shared>&) { return Status::fail("no tray"); };
  const auto shared = run_startup(s, diagnostics);
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error, "no tray");
  // The replaced tray step logs nothing, so the engine entry stands alone; a "keyboard" entry
  // would mean that start-up went on after the failure.
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"engine"}));
  std::ostringstream fatal;
  report_fatal(fatal, shared.error);
  EXPECT_EQ(fatal.str(), "Plinkmoor could not start: no tray\n");
}

TEST_F(Startup, AListenerThatCannotRunIsFatal) {
  auto s = steps();
  s.start_keyboard_listener = [this](const std::shared_ptr<Shared>&) {
    trace.calls.push_back("keyboard");
    // A failed Status, in contrast to the hook error the fixture's listener stores, means that the
    // listener could not run at all, and its text becomes the error of run_startup unchanged.
    return Status::fail("Resource temporarily unavailable (os error 11)");
  };
  const auto shared = run_startup(s, diagnostics);
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error, "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"engine", "tray on", "keyboard"}));
}

TEST_F(Startup, FirstUpdateCreatesTheMissingTestDataFolder) {
  // The local name hides the fixture's member, hence this->folder. Neither of the two nested
  // folders exists yet.
  const auto folder = this->folder.path / "not" / "yet";
  // Takes the place of the fixture's value and must be set before run_startup, which picks the
  // data folder.
  ScopedEnvironment data("PLINKMOOR_TEST_DATA", folder.string().c_str());
  const auto shared = run_startup(steps(), diagnostics);
  ASSERT_TRUE(shared) << shared.error;
  EXPECT_FALSE(std::filesystem::exists(folder));  // start-up creates nothing
  // Empty effects are enough: the patch leaves startup alone, and the test looks at nothing but
  // the disk.
  const auto updated = update_settings((*shared)->settings, nlohmann::json{{"volume", 60}}, {});
  ASSERT_TRUE(updated) << updated.error;
  EXPECT_EQ(
      read_text(folder / "settings.json"),
      R"({"enabled":true,"volume":60.0,"sound":"cream","variation":true,"release":true,"startup":false,"quietFullscreen":true})");
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.tmp"));
}

TEST_F(Startup, AFileFromBeforeQuietFullscreenStartsWithItOnAndIsNotRewritten) {
  const std::string old =
      R"({"enabled":true,"volume":30.0,"sound":"ink","variation":false,"release":true,"startup":false})";
  write_text(folder.path / "settings.json", old);
  const auto shared = run_startup(steps(), diagnostics);
  ASSERT_TRUE(shared) << shared.error;
  // The member is missing from the old file and takes its default in memory alone; the file keeps
  // its old text until something changes a setting.
  EXPECT_TRUE((*shared)->settings.current.quiet_fullscreen);
  EXPECT_EQ((*shared)->settings.current.volume, 30.0);
  EXPECT_EQ(read_text(folder.path / "settings.json"), old);
}
