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

extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int RATE = 48000;

// `parec` on the sink's monitor, as mono 32-bit floats, collected on a thread.
class Recorder {
 public:
  explicit Recorder(const std::string& sink) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string device = sink + ".monitor";
    const std::string rate = "--rate=" + std::to_string(RATE);
    std::vector<const char*> args = {"parec",        "--latency-msec=10", "-d",    device.c_str(), "--format=float32le",
                                     "--channels=1", rate.c_str(),        "--raw", nullptr};
    const int spawned = posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char* const*>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid_ = -1;
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { read_all(fd); });
  }
  ~Recorder() { stop(); }

  bool running() const { return pid_ > 0; }

  std::vector<float> snapshot() {
    std::lock_guard lock(lock_);
    return samples_;
  }

  std::size_t size() {
    std::lock_guard lock(lock_);
    return samples_.size();
  }

  // Waits until at least `count` samples have arrived; false on timeout.
  bool wait_for(std::size_t count, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::vector<float> stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(lock_);
    return samples_;
  }

 private:
  void read_all(int fd) {
    std::vector<char> pending;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.insert(pending.end(), chunk, chunk + n);
      const std::size_t whole = pending.size() / 4 * 4;
      std::lock_guard lock(lock_);
      for (std::size_t i = 0; i < whole; i += 4) {
        float value;
        std::memcpy(&value, pending.data() + i, 4);
        samples_.push_back(value);
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    close(fd);
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::vector<float> samples_;
};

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

namespace {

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
  std::vector<float> tone(RATE / 4);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / RATE));
  ASSERT_TRUE(install(engine, "cream", RATE, {{false, "key", tone}}));

  testing::internal::CaptureStderr();
  ASSERT_EQ(std::system((server + " stop").c_str()), 0);
  auto until = [](const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return condition();
  };
  ASSERT_TRUE(until([&] { return !engine.live.load(); }, 10s));
  EXPECT_FALSE(play_voice(engine, *sound_index("cream"), KeyKind::key, false, 100, false));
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
    ASSERT_TRUE(play_voice(engine, *sound_index("cream"), KeyKind::key, false, 100, false));
    ASSERT_TRUE(recorder.wait_for(before + RATE / 2, 15s));
    float peak = 0;
    const std::vector<float> all = recorder.snapshot();
    for (std::size_t i = before; i < all.size(); ++i) peak = std::max(peak, std::abs(all[i]));
    EXPECT_GT(peak, 0.4f) << "voice " << voice << " after the reopening was not heard";
  }
  std::printf("reopened %lld ms after the server came back\n", static_cast<long long>(reopened.count()));
}

}  // namespace
