// The engine on a real output device: the test audio server's null sink,
// recorded through its monitor.

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/stats.h"
#include "bank_fixture.h"
#include "monitor_recorder.h"
#include "platform/audio_output.h"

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

// A second stream on the same sink, never paused, playing a steady 3 kHz
// tone at quarter scale under the output's 1 kHz test tone. A busy machine (a
// full test run on two cores) starves the sound server or the recorder now
// and then, and every stream on the sink breaks at the same moment; a break
// in the test tone that the control tone shares is the machine's, not the
// output's.
constexpr double CONTROL_HZ = 3000.0;
constexpr double CONTROL_AMPLITUDE = 0.25;
struct ControlStream {
  OutputDevice device = default_output_device();
  std::uint64_t phase = 0;  // frames played, on the device's thread only
  bool started = false;
  ControlStream() {
    const auto config = device.open_default();
    if (!config) return;
    OutputCallbacks callbacks;
    callbacks.render = [this](std::span<float> buffer, std::uint32_t channels) {
      for (std::size_t frame = 0; frame < buffer.size() / channels; ++frame, ++phase) {
        const auto value = static_cast<float>(
            CONTROL_AMPLITUDE * std::sin(2 * std::numbers::pi * CONTROL_HZ * static_cast<double>(phase % RATE) / RATE));
        for (std::uint32_t channel = 0; channel < channels; ++channel) buffer[frame * channels + channel] = value;
      }
    };
    callbacks.error = [](const std::string&) {};
    started = static_cast<bool>(device.start_stream(*config, std::move(callbacks)));
  }
  std::uint64_t underruns() const { return device.underruns ? device.underruns() : 0; }
};

// One millisecond: a whole number of cycles of both tones, so each window's
// Fourier coefficients at 1 and 3 kHz see one tone each and nothing of the other.
constexpr std::size_t WINDOW = RATE / 1000;

std::complex<double> coefficient(const float* samples, double hz) {
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < WINDOW; ++i)
    sum +=
        static_cast<double>(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / RATE);
  return sum * 2.0 / static_cast<double>(WINDOW);
}

// The first sample from `from` on where the 1 kHz test tone sounds at half
// its strength or more.
std::size_t tone_onset(const std::vector<float>& recording, std::size_t from) {
  while (from + WINDOW <= recording.size() && std::abs(coefficient(&recording[from], 1000.0)) < 0.25) ++from;
  return from;
}

// The windows from `start` on (their index) where the tone at `hz` breaks:
// its coefficient moves by more than a fifth of `amplitude` from the window
// before (a gap of silence, or a stretch lost or played twice, of 2 samples
// or more).
std::vector<std::size_t> breaks(const std::vector<float>& recording, std::size_t start, std::size_t windows, double hz,
                                double amplitude) {
  std::vector<std::size_t> found;
  std::complex<double> previous = coefficient(&recording[start], hz);
  for (std::size_t w = 1; w < windows; ++w) {
    const std::complex<double> now = coefficient(&recording[start + w * WINDOW], hz);
    if (std::abs(now - previous) > amplitude / 5) found.push_back(w);
    previous = now;
  }
  return found;
}

// The test tone's breaks that the control tone does not share (within a window).
std::vector<std::size_t> breaks_of_the_output(const std::vector<float>& recording, std::size_t start,
                                              std::size_t windows) {
  const auto ours = breaks(recording, start, windows, 1000.0, 0.5);
  const auto machine = breaks(recording, start, windows, CONTROL_HZ, CONTROL_AMPLITUDE);
  std::vector<std::size_t> unexplained;
  for (const std::size_t w : ours) {
    const auto near = std::lower_bound(machine.begin(), machine.end(), w == 0 ? 0 : w - 1);
    if (near == machine.end() || *near > w + 1) unexplained.push_back(w);
  }
  return unexplained;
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
  const std::vector<float> tone = test_tone(RATE / 4);
  ASSERT_TRUE(
      install(engine, "cream", RATE, {{false, "key", tone}, {true, "key", std::vector<float>(RATE / 10, 0.0f)}}));

  Recorder recorder(sink);
  ASSERT_TRUE(recorder.running()) << "parec did not start";

  // A freshly started sound server may hold a new stream back for a moment:
  // wait until the mixer has consumed a silent voice and the recorder delivers.
  ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, true, 100, false));
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (voice_count(*engine.voices) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(voice_count(*engine.voices), 0u) << "the output stream never asked for audio";
  ASSERT_TRUE(recorder.wait_for(RATE / 5, 15s)) << "the monitor delivered nothing";

  const std::size_t before = recorder.size();
  ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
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

// The stream asks for 10 ms, not the library's far larger minimum, and the
// server keeps to it: what it reports as the stream's latency (written but
// not yet played, plus the sink's own) stays within half as much again. (With
// the library's minimum, 25 ms on PulseAudio, the stream ran at about 18 ms.)
// A second of tone played through it is recorded without a gap or a jump
// the output did not count.
TEST(AudioDevice, TheRequestedLatencyIsInForceAndAVoicePlaysWithoutADiscontinuity) {
  const char* sink = std::getenv("PLINKMOOR_TEST_SINK");
  if (!sink) GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";

  // The engine's thread outlives the test, and may open another device after
  // it (a latency step): what it reaches must outlive the test too.
  struct Opened {
    std::mutex lock;
    std::function<OutputLatency()> latency;
  };
  auto opened = std::make_shared<Opened>();
  const auto started = start_engine_on([opened] {
    OutputDevice device = default_output_device();
    std::lock_guard held(opened->lock);
    opened->latency = device.latency;
    return device;
  });
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  const std::uint32_t request = RATE / 100;
  EXPECT_EQ(engine.latency_frames.load(), request);
  EXPECT_EQ(audio_stats(&engine, 0)["latencyMs"], 10.0);

  const std::vector<float> tone = test_tone(RATE);
  ASSERT_TRUE(install(engine, "cream", RATE, {{false, "key", tone}}));
  ControlStream control;
  ASSERT_TRUE(control.started);
  Recorder recorder(sink);
  ASSERT_TRUE(recorder.running()) << "parec did not start";
  ASSERT_TRUE(recorder.wait_for(RATE / 5, 15s)) << "the monitor delivered nothing";

  // The reported latency of a stream that has run for a moment, its median over 50 readings.
  std::vector<std::uint32_t> reported;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard held(opened->lock);
    reported.push_back(opened->latency().stream_frames);
  }
  std::sort(reported.begin(), reported.end());
  EXPECT_GT(reported[25], 0u);
  EXPECT_LE(reported[25], request + request / 2) << "the stream runs with " << reported[25] << " frames of latency";

  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL + 200ms);
  const std::uint64_t underruns_before = engine.underruns.load();
  const std::uint64_t control_before = control.underruns();
  const std::size_t before = recorder.size();
  ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  ASSERT_TRUE(recorder.wait_for(before + 2 * RATE, 15s));
  const std::vector<float> recording = recorder.stop();
  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL + 200ms);
  const std::uint64_t underruns = engine.underruns.load() - underruns_before;
  const std::uint64_t machine = control.underruns() - control_before;

  const std::size_t first = tone_onset(recording, before) + WINDOW;
  ASSERT_LT(first + RATE, recording.size()) << "the tone was not heard in full";
  const auto unexplained = breaks_of_the_output(recording, first, RATE / WINDOW - 12);
  // A machine too busy to feed even 10 ms may break the tone, but never
  // without the output counting it (and stepping its latency up), unless the
  // machine starved the control stream too meanwhile: the count allows half a
  // request of clock jitter, so a break shorter than that goes uncounted.
  if (underruns == 0 && machine == 0)
    EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " breaks the control tone does not share, the first "
                                     << unexplained.front() << " ms into the tone";
  else
    std::cerr << underruns << " underrun(s) counted (the control stream's " << machine << "), " << unexplained.size()
              << " breaks heard\n";
}

// A callback held up for longer than the stream holds lets the server play
// out everything it had: the output counts that as an underrun.
TEST(AudioDevice, ACallbackHeldUpPastTheBufferCountsAnUnderrun) {
  if (!std::getenv("PLINKMOOR_TEST_SINK"))
    GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";
  OutputDevice device = default_output_device();
  const auto config = device.open_default();
  ASSERT_TRUE(config) << config.error;
  EXPECT_EQ(config->latency_frames, config->rate / 100);
  std::atomic<int> calls{0};
  OutputCallbacks callbacks;
  callbacks.render = [&](std::span<float> buffer, std::uint32_t) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    if (++calls == 100) std::this_thread::sleep_for(100ms);  // ten times the request
  };
  ASSERT_TRUE(device.start_stream(*config, callbacks));
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (calls.load() < 150 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(calls.load(), 150) << "the stream stopped asking for audio";
  EXPECT_GE(device.latency().underruns, 1u);
}

// On a busy machine a 10 ms stream plays clean only if the thread that fills
// it is not queued behind ordinary work: the output runs its callback thread
// real-time wherever the system lets this process do so.
TEST(AudioDevice, TheCallbackThreadRunsRealTime) {
  if (!std::getenv("PLINKMOOR_TEST_SINK"))
    GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";
  bool may = false;
  std::thread([&] {
    const sched_param param{1};
    may = sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
  }).join();
  if (!may) GTEST_SKIP() << "this process may not run a thread real-time here";

  OutputDevice device = default_output_device();
  const auto config = device.open_default();
  ASSERT_TRUE(config) << config.error;
  std::atomic<int> policy{-1}, priority{-1};
  OutputCallbacks callbacks;
  callbacks.render = [&](std::span<float> buffer, std::uint32_t) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    sched_param param{};
    sched_getparam(0, &param);
    priority = param.sched_priority;
    policy = sched_getscheduler(0);
  };
  ASSERT_TRUE(device.start_stream(*config, callbacks));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((policy.load() & ~SCHED_RESET_ON_FORK) != SCHED_RR && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(policy.load() & ~SCHED_RESET_ON_FORK, SCHED_RR) << "scheduling policy " << policy.load();
  EXPECT_GT(priority.load(), 0);
  // Whatever the thread forks runs as an ordinary process.
  EXPECT_NE(policy.load() & SCHED_RESET_ON_FORK, 0);
}

// Silence pauses the stream; the next key starts it again and is heard whole,
// and the seconds paused are not counted as the output running dry. (A
// stream starting again may rarely run dry once while the server takes it
// back; three pauses in a row that each counted one would be the pause.)
// What a never-paused control stream on the same sink counted or heard
// meanwhile is the machine's, not the pause's.
TEST(AudioDevice, APausedOutputPlaysTheNextVoiceWhole) {
  const char* sink = std::getenv("PLINKMOOR_TEST_SINK");
  if (!sink) GTEST_SKIP() << "needs the test audio server (run inside scripts/test-env.sh)";
  const auto started = start_engine();
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  const std::vector<float> tone = test_tone(RATE / 4);
  ASSERT_TRUE(install(engine, "cream", RATE, {{false, "key", tone}}));
  ControlStream control;
  ASSERT_TRUE(control.started);
  Recorder recorder(sink);
  ASSERT_TRUE(recorder.running()) << "parec did not start";
  ASSERT_TRUE(recorder.wait_for(RATE / 5, 15s)) << "the monitor delivered nothing";
  // Counted once the streams have settled; from then on the engine's may rest.
  std::this_thread::sleep_for(2 * UNDERRUN_CHECK_INTERVAL + 200ms);
  const std::uint64_t underruns_before = engine.underruns.load();
  const std::uint64_t control_before = control.underruns();
  engine.idle_pause_ms = 300;

  std::size_t heard_from = recorder.size();
  for (int pause = 0; pause < 3; ++pause) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!engine.paused && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(engine.paused) << "the idle stream was not paused";
    const std::size_t before = recorder.size();
    ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
    ASSERT_TRUE(recorder.wait_for(before + RATE / 2, 15s));
    std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL + 200ms);
    const std::vector<float> recording = recorder.snapshot();
    const std::size_t first = tone_onset(recording, std::max(before, heard_from));
    ASSERT_LT(first + tone.size(), recording.size()) << "the tone was not heard in full after pause " << pause;
    heard_from = first + tone.size();
    // Heard whole: from its first millisecond to its last, no break that the
    // control tone does not share.
    const auto unexplained = breaks_of_the_output(recording, first + WINDOW, tone.size() / WINDOW - 12);
    EXPECT_TRUE(unexplained.empty()) << "a break in the tone " << unexplained.front() << " ms after pause " << pause;
  }
  const std::uint64_t ours = engine.underruns.load() - underruns_before;
  const std::uint64_t machine = control.underruns() - control_before;
  EXPECT_LT(ours - std::min(ours, machine), 3u) << ours << " underruns, the control stream's " << machine;
}

}  // namespace
