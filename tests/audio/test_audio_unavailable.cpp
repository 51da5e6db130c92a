// Start-up with no audio server reachable and no ALSA device: the program
// runs on without an engine and says why in one line.

#include <gtest/gtest.h>

#include <iostream>

#include "audio/bank_upload.h"
#include "audio/engine.h"
#include "audio/stats.h"
#include "startup.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

TEST(NativeAudioUnavailable, StartUpRunsOnWithoutAnEngine) {
  TempFolder folder;
  ScopedEnvironment data("PLINKMOOR_TEST_DATA", folder.path.string().c_str());
  ScopedEnvironment pulse("PULSE_SERVER", "unix:/nonexistent/plinkmoor-no-server");
  ScopedEnvironment alsa("ALSA_CONFIG_PATH", "/dev/null");  // no ALSA device either

  StartupSteps steps;
  steps.start_engine = start_engine;
  steps.build_tray = [](bool) { return success(); };
  steps.start_keyboard_listener = [](const std::shared_ptr<Shared>&) { return success(); };
  testing::internal::CaptureStderr();
  const auto shared = run_startup(steps, std::cerr);
  const std::string diagnostics = testing::internal::GetCapturedStderr();

  ASSERT_TRUE(shared) << shared.error;
  EXPECT_FALSE((*shared)->audio);
  EXPECT_EQ(diagnostics, "Native audio unavailable: No audio output device was found.\n");
  EXPECT_EQ(audio_stats((*shared)->audio.get(), 0).dump(), R"({"native":false,"played":0,"rate":0,"ready":0})");
  EXPECT_EQ(
      set_bank((*shared)->audio.get(), BankRequest{true, {}, R"({"sound":"cream","rate":44100,"parts":[]})"}).error,
      "Native audio is unavailable.");
}

}  // namespace
