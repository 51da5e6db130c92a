// The engine on a real output device whose audio server goes away and comes
// back: the test audio server's null sink, stopped and started again on the
// same socket (scripts/audio-server.sh). One engine in this process, so its
// lines are the only "audio: " lines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "bank_fixture.h"
#include "monitor_recorder.h"

namespace {

using namespace std::chrono_literals;
// The test audio server stopped and started again on the same socket
// (scripts/audio-server.sh): the engine loses its stream, says so, reopens it
// and plays on it again.
TEST(AudioDevice, ReopensTheOutputWhenTheAudioServerComesBack) {
  const char* sink = std::getenv("PLINKMOOR_TEST_SINK");
  if (!sink) GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";
  const std::string server = std::string(PLINKMOOR_SOURCE_DIR) + "/scripts/audio-server.sh";
  const auto started = start_engine();
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  const std::vector<float> tone = test_tone(RATE / 4);
  ASSERT_TRUE(install(engine, "cream", RATE, {{false, "key", tone}}));

  testing::internal::CaptureStderr();
  ASSERT_EQ(std::system((server + " stop").c_str()), 0);
  auto until = [](const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return condition();
  };
  ASSERT_TRUE(until([&] { return !engine.live.load(); }, 10s));
  EXPECT_FALSE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  const std::string log = std::filesystem::temp_directory_path() / ("pulse-" + std::to_string(getpid()) + ".log");
  ASSERT_EQ(std::system((server + " start " + log).c_str()), 0);
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(until([&] { return engine.live.load(); }, 10s));
  const auto reopened = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio: the output stream stopped after a device error\naudio: The audio output is back.\n");

  Recorder recorder(sink);
  ASSERT_TRUE(recorder.running()) << "parec did not start";
  ASSERT_TRUE(recorder.wait_for(RATE / 10, 15s)) << "the monitor delivered nothing";
  // Every voice is heard, not only the first after the reopening.
  for (int voice = 0; voice < 3; ++voice) {
    const std::size_t before = recorder.size();
    ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
    ASSERT_TRUE(recorder.wait_for(before + RATE / 2, 15s));
    float peak = 0;
    const std::vector<float> all = recorder.snapshot();
    for (std::size_t i = before; i < all.size(); ++i) peak = std::max(peak, std::abs(all[i]));
    EXPECT_GT(peak, 0.4f) << "voice " << voice << " after the reopening was not heard";
  }
  std::printf("reopened %lld ms after the server came back\n", static_cast<long long>(reopened.count()));
}

}  // namespace
