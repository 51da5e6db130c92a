// The engine on a real output device: the test audio server's null sink,
// recorded through its monitor.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "bank_fixture.h"
#include "monitor_recorder.h"

namespace {

using namespace std::chrono_literals;

bool has_thread_named(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// Amplitude of the `hz` component over `samples` (a single-bin Fourier transform).
double amplitude_at(const float* samples, std::size_t count, double hz) {
  double re = 0, im = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / RATE;
    re += samples[i] * std::cos(phase);
    im += samples[i] * std::sin(phase);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(count);
}

TEST(AudioDevice, PlaysAnUploadedVoiceOnTheDefaultOutput) {
  const char* sink = std::getenv("PLINKMOOR_TEST_SINK");
  if (!sink) GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";

  const auto started = start_engine();
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  EXPECT_EQ(engine.rate, static_cast<float>(RATE));  // the null sink's rate
  EXPECT_TRUE(has_thread_named("audio-output"));

  // A quarter second of 1 kHz at half scale for presses; silence for releases.
  std::vector<float> tone(RATE / 4);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / RATE));
  ASSERT_TRUE(
      install(engine, "cream", RATE, {{false, "key", tone}, {true, "key", std::vector<float>(RATE / 10, 0.0f)}}));

  Recorder recorder(sink);
  ASSERT_TRUE(recorder.running()) << "parec did not start";

  // A freshly started sound server may hold a new stream back for a moment:
  // wait until the mixer has consumed a silent voice and the recorder delivers.
  ASSERT_TRUE(play_voice(engine, *sound_index("cream"), KeyKind::key, true, 100, false));
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (voice_count(*engine.voices) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(voice_count(*engine.voices), 0u) << "the output stream never asked for audio";
  ASSERT_TRUE(recorder.wait_for(RATE / 5, 15s)) << "the monitor delivered nothing";

  const std::size_t before = recorder.size();
  ASSERT_TRUE(play_voice(engine, *sound_index("cream"), KeyKind::key, false, 100, false));
  ASSERT_TRUE(recorder.wait_for(before + RATE, 15s));
  const std::vector<float> recording = recorder.stop();

  float quiet_peak = 0;
  for (std::size_t i = 0; i < before; ++i) quiet_peak = std::max(quiet_peak, std::abs(recording[i]));
  EXPECT_LT(quiet_peak, 0.001f) << "sound before the voice was played";

  // The loudest 10 ms window after the play holds the tone at full strength.
  constexpr std::size_t window = RATE / 100;
  double best_rms = 0;
  std::size_t best_start = before;
  for (std::size_t start = before; start + window <= recording.size(); start += window / 2) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += double(recording[i]) * recording[i];
    const double rms = std::sqrt(sum / window);
    if (rms > best_rms) best_rms = rms, best_start = start;
  }
  EXPECT_NEAR(best_rms, 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(amplitude_at(recording.data() + best_start, window, 1000.0), 0.5, 0.05);
  EXPECT_LT(amplitude_at(recording.data() + best_start, window, 3000.0), 0.05);
  EXPECT_EQ(engine.played.load(), 2u);
}

}  // namespace
