#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/engine.h"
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
  ASSERT_TRUE(play_voice(**engine, *sound_index("cream"), KeyKind::key, false, 100, false));
  std::vector<float> buffer(6);
  {
    std::lock_guard lock(stream->lock);
    ASSERT_TRUE(stream->started);
    stream->callbacks.render(buffer, 2);
  }
  EXPECT_EQ(buffer, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}));
}

TEST(StartEngine, StreamErrorsWriteOneLineAndChangeNothing) {
  auto stream = std::make_shared<FakeStream>();
  const auto engine = start_engine_on([stream] { return fake_device(Config::ok(config_of(48000, 2)), stream); });
  ASSERT_TRUE(engine);
  testing::internal::CaptureStderr();
  {
    std::lock_guard lock(stream->lock);
    stream->callbacks.error("the output stream stopped after a device error");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio: the output stream stopped after a device error\n");
  ASSERT_TRUE(install(**engine, "cream", 48000, {{false, "key", {0.5f, 0.5f}}}));
  EXPECT_TRUE(play_voice(**engine, *sound_index("cream"), KeyKind::key, false, 100, false));
}

TEST(StartEngine, ReportsEachFailureText) {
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
    auto stream = std::make_shared<FakeStream>();
    const auto engine = start_engine_on([&f, stream] { return fake_device(f.config, stream, f.start); });
    EXPECT_FALSE(engine) << f.name;
    EXPECT_EQ(engine.error, f.expected) << f.name;
    std::lock_guard lock(stream->lock);
    // A format the mixer cannot write never gets a stream.
    if (f.config && f.config->format != "F32") {
      EXPECT_FALSE(stream->started) << f.name;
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
  EXPECT_EQ(audio_stats(engine.get(), 7).dump(),
            R"({"hookEvents":7,"native":true,"played":0,"rate":48000.0,"ready":0})");

  for (std::size_t i = 0; i < 20; ++i)
    ASSERT_TRUE(install(*engine, std::string(SOUND_IDS[i]), 44100, {{false, "key", {0.1f, 0.1f}}}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 20);
  for (const auto sound : SOUND_IDS)
    ASSERT_TRUE(install(*engine, std::string(sound), 44100, {{false, "key", {0.1f, 0.1f}}}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 24);
  ASSERT_TRUE(install(*engine, "cream", 44100, {}));
  EXPECT_EQ(audio_stats(engine.get(), 0)["ready"], 24);

  EXPECT_TRUE(play_voice(*engine, *sound_index("cream"), KeyKind::key, false, 100, false) ==
              false);  // the new bank has no variants
  EXPECT_TRUE(play_voice(*engine, *sound_index("crisp"), KeyKind::key, false, 100, true));
  EXPECT_TRUE(play_voice(*engine, *sound_index("crisp"), KeyKind::key, false, 100, false));
  EXPECT_FALSE(play_voice(*engine, *sound_index("crisp"), KeyKind::key, false, 0, false));
  const auto stats = audio_stats(engine.get(), 3);
  EXPECT_EQ(stats["played"], 2);
  EXPECT_EQ(stats["hookEvents"], 3);
  EXPECT_TRUE(stats["rate"].is_number_float());
}

}  // namespace
