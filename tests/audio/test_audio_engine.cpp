#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/latency_steps.h"
#include "audio/stats.h"
#include "bank_fixture.h"
#include "fake_device.h"

namespace {

using Config = Result<OutputConfig>;

TEST(StartEngine, BuildsTheEngineOnTheDevicesRate) {
  auto stream = std::make_shared<FakeStream>();
  const auto engine = start_engine_on([stream] { return fake_device(Config::ok(config_of(44100, 2)), stream); });
  ASSERT_TRUE(engine) << engine.error;
  const AudioEngine& e = **engine;
  EXPECT_EQ(e.rate, 44100.0f);
  EXPECT_EQ(e.played.load(), 0u);
  EXPECT_EQ(e.variation_state, VARIATION_SEED);
  EXPECT_EQ(loaded_count(e.banks), 0u);
  ASSERT_TRUE(e.voices);
  EXPECT_EQ(e.voices->voices.capacity(), MAX_VOICES);

  // The stream's callback mixes the engine's own voice list.
  ASSERT_TRUE(install(**engine, "cream", 44100, {{false, "key", {0.5f, 0.5f, 0.5f}}}));
  ASSERT_TRUE(play_voice(**engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  std::vector<float> buffer(6);
  {
    std::lock_guard lock(stream->lock);
    ASSERT_TRUE(stream->started);
    stream->callbacks.render(buffer, 2);
  }
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}));
}

// Devices opened one after the other by the engine: the first works, the
// next `failing` ones find no device, the one after works again.
struct Reopener {
  std::mutex lock;
  int failing = 0;
  OutputConfig device_config = config_of(48000, 2);
  std::vector<std::shared_ptr<FakeStream>> streams;  // one per device that opened
  std::vector<OutputConfig> requests;                // what each stream was asked for
  std::vector<std::chrono::milliseconds> pauses;     // the engine's waits between tries
  std::vector<bool> played_while_lost;               // play_voice during each wait
  std::shared_ptr<AudioEngine> engine;

  OutputDevice open() {
    std::lock_guard held(lock);
    OutputDevice device;
    if (!streams.empty() && failing > 0) {
      --failing;
      device.open_default = [] { return Config::fail("No audio output device was found."); };
      device.start_stream = [](const OutputConfig&, OutputCallbacks) { return Status::fail("no device"); };
      return device;
    }
    auto stream = std::make_shared<FakeStream>();
    streams.push_back(stream);
    device = fake_device(Config::ok(device_config), stream);
    auto start = device.start_stream;
    device.start_stream = [this, start](const OutputConfig& request, OutputCallbacks callbacks) {
      requests.push_back(request);  // called with `lock` free, on the engine's thread
      return start(request, std::move(callbacks));
    };
    return device;
  }

  OutputCallbacks callbacks(std::size_t stream) {
    std::lock_guard held(lock);
    std::lock_guard held_stream(streams.at(stream)->lock);
    return streams.at(stream)->callbacks;
  }
};

bool wait_until(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A stream error: play_voice answers false until the output is reopened, at
// once and then every 2 s, with the first request; the banks stay; one line
// for the loss and one for the recovery.
TEST(StartEngine, AStreamErrorReopensTheOutputAtOnceThenEveryTwoSeconds) {
  auto devices = std::make_shared<Reopener>();
  const auto started =
      start_engine_on([devices] { return devices->open(); },
                      [devices](std::chrono::milliseconds interval) {
                        std::lock_guard held(devices->lock);
                        devices->pauses.push_back(interval);
                        devices->played_while_lost.push_back(
                            play_voice(*devices->engine, std::string_view("cream"), KeyKind::key, false, 100, false));
                      });
  ASSERT_TRUE(started) << started.error;
  const std::shared_ptr<AudioEngine> engine = *started;
  ASSERT_TRUE(install(*engine, "cream", 48000, {{false, "key", {0.5f, 0.5f, 0.5f}}}));
  {
    std::lock_guard held(devices->lock);
    devices->engine = engine;
    devices->failing = 3;
    devices->device_config = config_of(44100, 6);  // the next device prefers another configuration
  }
  EXPECT_EQ(audio_stats(engine.get(), 0)["live"], true);
  // A voice cut off by the loss is not heard when the output comes back.
  ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, false, 100, false));

  testing::internal::CaptureStderr();
  const OutputCallbacks first = devices->callbacks(0);
  first.error("the output stream stopped after a device error");
  first.error("a second error of the same stream");
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard held(devices->lock);
    return devices->streams.size() == 2 && engine->live.load();
  }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio: the output stream stopped after a device error\naudio: The audio output is back.\n");
  {
    std::lock_guard held(devices->lock);
    EXPECT_EQ(devices->pauses, (std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(2))));
    EXPECT_EQ(devices->played_while_lost, (std::vector<bool>(3, false)));
    ASSERT_EQ(devices->requests.size(), 2u);
    EXPECT_EQ(devices->requests[1].rate, 48000u);
    EXPECT_EQ(devices->requests[1].channels, 2u);
  }
  EXPECT_EQ(engine->rate, 48000.0f);
  EXPECT_EQ(audio_stats(engine.get(), 0)["live"], true);

  // The new stream mixes the same voice list, with the banks as they were.
  const OutputCallbacks second = devices->callbacks(1);
  std::vector<float> buffer(8);
  second.render(buffer, 2);
  EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
  ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  second.render(buffer, 2);
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f}));

  // A late error of the old stream changes nothing; the new one's is a new loss.
  first.error("the old stream again");
  testing::internal::CaptureStderr();
  second.error("lost again");
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard held(devices->lock);
    return devices->streams.size() == 3 && engine->live.load();
  }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio: lost again\naudio: The audio output is back.\n");
  std::lock_guard held(devices->lock);
  EXPECT_EQ(devices->pauses.size(), 3u);  // the first try succeeded
}

// Fake outputs that report as many underruns as the test sets, each stream
// counting from zero; the engine reads them every UNDERRUN_CHECK_INTERVAL.
struct DryOutputs {
  std::mutex lock;
  std::vector<OutputConfig> requests;
  std::vector<std::shared_ptr<std::atomic<std::uint64_t>>> underruns;  // one per stream

  OutputDevice open() {
    auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
    OutputConfig config = config_of(48000, 2);
    config.latency_frames = 480;
    OutputDevice device = fake_device(Config::ok(config), std::make_shared<FakeStream>());
    auto start = device.start_stream;
    device.start_stream = [this, start, count](const OutputConfig& request, OutputCallbacks callbacks) {
      std::lock_guard held(lock);
      requests.push_back(request);
      underruns.push_back(count);
      return start(request, std::move(callbacks));
    };
    device.latency = [count] { return OutputLatency{480, 480, count->load()}; };
    device.underruns = [count] { return count->load(); };
    return device;
  }
  std::size_t streams() {
    std::lock_guard held(lock);
    return requests.size();
  }
};

TEST(StartEngine, AnOutputThatRunsDryIsReopenedWithALargerRequestOnce) {
  auto outputs = std::make_shared<DryOutputs>();
  const auto started = start_engine_on([outputs] { return outputs->open(); });
  ASSERT_TRUE(started) << started.error;
  const std::shared_ptr<AudioEngine> engine = *started;
  EXPECT_EQ(audio_stats(engine.get(), 0)["latencyMs"], 10.0);

  // Once the new stream has settled (its first underruns count for nothing).
  std::this_thread::sleep_for(STREAM_SETTLE + UNDERRUN_CHECK_INTERVAL);
  testing::internal::CaptureStderr();
  outputs->underruns.at(0)->store(2);  // a few: tolerated
  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL * 2);
  EXPECT_EQ(outputs->streams(), 1u);
  outputs->underruns.at(0)->store(9);
  ASSERT_TRUE(wait_until([&] { return outputs->streams() == 2; }));
  {
    std::lock_guard held(outputs->lock);
    EXPECT_EQ(outputs->requests[1].latency_frames, 720u);
  }
  std::this_thread::sleep_for(STREAM_SETTLE + UNDERRUN_CHECK_INTERVAL);
  outputs->underruns[1]->store(50);  // the larger stream runs dry too, within the same minute
  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL * 2);
  EXPECT_EQ(outputs->streams(), 2u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio: The output ran dry 9 times; its latency goes up to 15 ms.\n");
  const auto stats = audio_stats(engine.get(), 0);
  EXPECT_EQ(stats["latencyMs"], 15.0);
  EXPECT_EQ(stats["underruns"], 59);
  EXPECT_EQ(stats["live"], true);
}

// Reopening drops what the stream had buffered: a latency step waits until
// no voice sounds, so it never cuts a click short.
TEST(StartEngine, ALatencyStepWaitsUntilNoVoiceSounds) {
  auto outputs = std::make_shared<DryOutputs>();
  const auto started = start_engine_on([outputs] { return outputs->open(); });
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  ASSERT_TRUE(install(engine, "cream", 48000, {{false, "key", std::vector<float>(48000, 0.5f)}}));
  std::this_thread::sleep_for(STREAM_SETTLE + UNDERRUN_CHECK_INTERVAL);
  // The fake never mixes: the voice sounds until the test takes it away.
  ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  testing::internal::CaptureStderr();
  outputs->underruns.at(0)->store(9);
  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL * 3);
  EXPECT_EQ(outputs->streams(), 1u);
  {
    std::lock_guard held(engine.voices->lock);
    engine.voices->voices.clear();
  }
  ASSERT_TRUE(wait_until([&] { return outputs->streams() == 2; }));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "audio: The output ran dry 9 times; its latency goes up to 15 ms.\n");
  EXPECT_EQ(audio_stats(&engine, 0)["latencyMs"], 15.0);
}

// An output that counts its pauses and starts.
struct RestingOutput {
  std::atomic<int> pauses{0}, resumes{0};
  OutputDevice open() {
    OutputDevice device = fake_device(Config::ok(config_of(48000, 2)), std::make_shared<FakeStream>());
    device.pause = [this] { return ++pauses, success(); };
    device.resume = [this] { return ++resumes, success(); };
    return device;
  }
};

// Silence rests the stream; the next key starts it again at once, and a
// stream with a voice still sounding keeps running.
TEST(StartEngine, AnIdleOutputPausesUntilTheNextVoice) {
  auto output = std::make_shared<RestingOutput>();
  const auto started = start_engine_on([output] { return output->open(); });
  ASSERT_TRUE(started) << started.error;
  AudioEngine& engine = **started;
  engine.idle_pause_ms = 200;
  ASSERT_TRUE(install(engine, "cream", 48000, {{false, "key", std::vector<float>(48000, 0.5f)}}));
  ASSERT_TRUE(wait_until([&] { return output->pauses == 1; }));
  EXPECT_TRUE(engine.paused);
  EXPECT_EQ(output->resumes, 0);

  // Within far less than the 1 s the thread otherwise sleeps.
  const auto key = std::chrono::steady_clock::now();
  ASSERT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
  ASSERT_TRUE(wait_until([&] { return output->resumes == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - key, std::chrono::milliseconds(500));
  EXPECT_FALSE(engine.paused);

  // The fake never mixes, so the voice sounds on: no pause however long.
  std::this_thread::sleep_for(UNDERRUN_CHECK_INTERVAL * 2);
  EXPECT_EQ(output->pauses, 1);
  {
    std::lock_guard held(engine.voices->lock);
    engine.voices->voices.clear();
  }
  ASSERT_TRUE(wait_until([&] { return output->pauses == 2; }));
  EXPECT_TRUE(audio_stats(&engine, 0)["live"]);
}

// An output that will not open at start (the login item started before the
// sound server): the program gets an engine without a live output, which says
// why once and opens the output at the first try that works, every 2 s.
TEST(StartEngine, AnOutputThatWillNotOpenAtStartOpensOnceItCan) {
  struct Failure {
    const char* name;
    Config config;
    Status start;
    const char* expected;
  };
  const std::vector<Failure> failures = {
      {"no device", Config::fail("No audio output device was found."), success(), "No audio output device was found."},
      {"16-bit device", Config::ok(config_of(48000, 2, "I16")), success(), "Unsupported audio format I16."},
      {"64-bit float device", Config::ok(config_of(48000, 2, "F64")), success(), "Unsupported audio format F64."},
      {"stream refused", Config::ok(config_of(48000, 2)), Status::fail("The audio output stream could not be opened."),
       "The audio output stream could not be opened."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    struct Tries {
      std::mutex lock;
      int failing = 3;  // tries that fail before the output is there
      std::vector<std::chrono::milliseconds> pauses;
      std::vector<bool> changes;
      std::shared_ptr<FakeStream> refused = std::make_shared<FakeStream>();
      std::shared_ptr<FakeStream> opened = std::make_shared<FakeStream>();
    };
    auto tries = std::make_shared<Tries>();
    testing::internal::CaptureStderr();
    const auto started = start_engine_on(
        [&f, tries] {
          std::lock_guard held(tries->lock);
          if (tries->failing > 0) {
            --tries->failing;
            return fake_device(f.config, tries->refused, f.start);
          }
          return fake_device(Config::ok(config_of(44100, 2)), tries->opened);
        },
        [tries](std::chrono::milliseconds interval) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for the checks below
          std::lock_guard held(tries->lock);
          tries->pauses.push_back(interval);
        },
        [tries](bool live) {
          std::lock_guard held(tries->lock);
          tries->changes.push_back(live);
        });
    ASSERT_TRUE(started) << started.error;
    AudioEngine& engine = **started;
    if (!engine.live) {
      // Nothing plays meanwhile; the banks are taken for later.
      EXPECT_FALSE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
    }
    EXPECT_TRUE(install(engine, "cream", 48000, {{false, "key", {0.5f, 0.5f, 0.5f}}}));
    ASSERT_TRUE(wait_until([&] { return engine.live.load(); }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "audio: " + std::string(f.expected) + "\naudio: The audio output is open.\n");
    EXPECT_EQ(engine.rate, 44100.0f);
    EXPECT_EQ(audio_stats(&engine, 0)["rate"], 44100.0);
    EXPECT_TRUE(play_voice(engine, std::string_view("cream"), KeyKind::key, false, 100, false));
    std::lock_guard held(tries->lock);
    EXPECT_EQ(tries->pauses, std::vector<std::chrono::milliseconds>(2, AUDIO_REOPEN_INTERVAL));
    EXPECT_EQ(tries->changes, std::vector<bool>{true});
    // A format the mixer cannot write never gets a stream.
    std::lock_guard held_stream(tries->refused->lock);
    if (f.config && f.config->format != "F32") {
      EXPECT_FALSE(tries->refused->started);
    }
  }
}

TEST(StartEngine, AThreadThatEndsWithoutReportingClosesTheChannel) {
  const auto engine = start_engine_on([]() -> OutputDevice { throw std::runtime_error("device library crashed"); });
  EXPECT_FALSE(engine);
  EXPECT_EQ(engine.error, "receiving on a closed channel");
}

TEST(AudioStats, WithoutAnEngine) {
  EXPECT_EQ(audio_stats(nullptr, 12).dump(), R"({"native":false,"played":0,"rate":0,"ready":0})");
}

TEST(AudioStats, CountsPlaysAndLoadedSounds) {
  const auto engine = test_engine(48000);
  EXPECT_EQ(
      audio_stats(engine.get(), 7).dump(),
      R"({"hookEvents":7,"latencyMs":0.0,"live":true,"native":true,"played":0,"rate":48000.0,"ready":0,"rendered":0,"underruns":0})");

  for (std::size_t i = 0; i < 20; ++i)
    ASSERT_TRUE(install(*engine, std::string(SOUND_IDS[i]), 44100, {{false, "key", {0.1f, 0.1f}}}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 20);
  for (const auto sound : SOUND_IDS)
    ASSERT_TRUE(install(*engine, std::string(sound), 44100, {{false, "key", {0.1f, 0.1f}}}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 24);
  ASSERT_TRUE(install(*engine, "cream", 44100, {}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 24);

  EXPECT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, false, 100, false) ==
              false);  // the new bank has no variants
  EXPECT_TRUE(play_voice(*engine, std::string_view("crisp"), KeyKind::key, false, 100, true));
  EXPECT_TRUE(play_voice(*engine, std::string_view("crisp"), KeyKind::key, false, 100, false));
  EXPECT_FALSE(play_voice(*engine, std::string_view("crisp"), KeyKind::key, false, 0, false));
  const auto stats = audio_stats(engine.get(), 3);
  EXPECT_EQ(stats["played"], 2);
  EXPECT_EQ(stats["hookEvents"], 3);
  EXPECT_TRUE(stats["rate"].is_number_float());
}

}  // namespace
