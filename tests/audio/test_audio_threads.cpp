// Uploads, plays, mixing and statistics at once, for ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/stats.h"
#include "bank_fixture.h"
#include "fake_device.h"

namespace {

// Runs six threads against one engine on a fake device. The device, upload, play and statistics
// threads overlap on the bank table and the voices, so ThreadSanitizer can see unsynchronised
// access. Checks made while they run hold for any interleaving; exact totals wait until all are
// joined.
TEST(AudioThreads, UploadsPlaysAndMixingRunTogether) {
  auto stream = std::make_shared<FakeStream>();
  const auto started =
      start_engine_on([stream] { return fake_device(Result<OutputConfig>::ok(config_of(48000, 2)), stream); });
  ASSERT_TRUE(started);
  AudioEngine& engine = **started;
  OutputCallbacks callbacks;
  {
    std::lock_guard lock(stream->lock);
    callbacks = stream->callbacks;
  }
  // Gives the first player a bank from its first call; "crisp" has none until its uploader's first
  // install.
  ASSERT_TRUE(install(engine, "cream", 44100, {{false, "key", std::vector<float>(64, 0.25f)}}));

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> started_voices{0};
  std::vector<std::thread> threads;
  // The device: mixes buffers until told to stop, checking every value.
  threads.emplace_back([&] {
    std::vector<float> buffer(2 * 64);
    while (!stop.load()) {
      callbacks.render(buffer, 2);
      // A NaN fails both comparisons, so this catches it as well as overshoot from many voices
      // summed together.
      for (const float v : buffer) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    }
  });
  // Two uploaders replacing banks that are being played.
  for (const char* sound : {"cream", "crisp"}) {
    threads.emplace_back([&engine, sound] {
      for (int i = 0; i < 200; ++i) {
        const float level = static_cast<float>(i % 10) / 10.0f;
        ASSERT_TRUE(install(engine, sound, 22050.0f + static_cast<float>(i),
                            {{false, "key", std::vector<float>(32 + i % 7, level)},
                             {false, "key", std::vector<float>(16, -level)},
                             {true, "key", std::vector<float>(8, level)}},
                            1.2));
      }
    });
  }
  // Two players, as the dispatcher and the command thread.
  for (int player = 0; player < 2; ++player) {
    threads.emplace_back([&engine, &started_voices, player] {
      for (int i = 0; i < 2000; ++i) {
        // Counts only the plays that returned true, since a play can be refused, for example while
        // "crisp" has no bank.
        if (play_voice(engine, std::string_view(player == 0 ? "cream" : "crisp"), KeyKind::key, i % 2 == 1, 80, true))
          ++started_voices;
      }
    });
  }
  // A statistics reader.
  threads.emplace_back([&engine, &stop] {
    while (!stop.load()) {
      const auto stats = audio_stats(&engine, 0);
      ASSERT_LE(stats["ready"].get<int>(), 2);
    }
  });

  // Joins indices 1 to 4, the uploaders and players, which end by themselves. The device at the
  // front and the reader at the back loop until stop is set, so joining either before that would
  // hang.
  for (std::size_t i = 1; i + 1 < threads.size(); ++i) threads[i].join();
  stop = true;
  threads.front().join();
  threads.back().join();

  EXPECT_EQ(engine.played.load(), started_voices.load());
  EXPECT_LE(voice_count(*engine.voices), MAX_VOICES);
  EXPECT_EQ(loaded_count(engine.banks), 2u);
}

}  // namespace
