// Start-up with no audio server reachable and no ALSA device: the program
// runs on with an engine whose output is not open yet, says why in one line,
// and renders its sounds for when an output comes.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "audio/stats.h"
#include "startup.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

TEST(NativeAudioUnavailable, StartUpRunsOnWithAnEngineWaitingForItsOutput) {
  TempFolder folder;
  ScopedEnvironment data("PLINKMOOR_TEST_DATA", folder.path.string().c_str());
  ScopedEnvironment pulse("PULSE_SERVER", "unix:/nonexistent/plinkmoor-no-server");
  ScopedEnvironment alsa("ALSA_CONFIG_PATH", "/dev/null");  // no ALSA device either

  StartupSteps steps;
  steps.start_engine = [] { return start_engine(); };
  steps.start_rendering = [](const std::shared_ptr<Shared>& state) {
    return start_sound_rendering(state->audio, [] { return RenderWish{"cream", false, {}}; });
  };
  steps.build_tray = [](const std::shared_ptr<Shared>&) { return success(); };
  steps.start_keyboard_listener = [](const std::shared_ptr<Shared>&) { return success(); };
  testing::internal::CaptureStderr();
  const auto shared = run_startup(steps, std::cerr);
  const std::string diagnostics = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(shared) << shared.error;
  ASSERT_TRUE((*shared)->audio);
  AudioEngine& engine = *(*shared)->audio;
  EXPECT_EQ(diagnostics, "audio: No audio output device was found.\n");
  const auto stats = audio_stats(&engine, 0);
  EXPECT_EQ(stats["live"], false);
  EXPECT_EQ(stats["rate"], 0.0);
  // The selected sound is rendered all the same, at the rate most outputs run at.
  for (int i = 0; i < 500 && !find_bank(engine.banks, std::string_view("cream")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto bank = find_bank(engine.banks, std::string_view("cream"));
  ASSERT_TRUE(bank) << "the selected sound was not rendered";
  EXPECT_EQ(bank->rate, NOMINAL_OUTPUT_RATE);
  EXPECT_FALSE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
}

}  // namespace
