// The banks native playback holds: rendered from the catalogue, the selected
// sound first, every sound while a page may play them, and the originals
// again when the output's rate turns out to differ.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "audio/bank_fixture.h"
#include "audio/sound_rendering.h"
#include "synth/catalogue.h"

namespace {

std::string id(const char* name) { return name; }

std::size_t held(AudioEngine& engine) { return loaded_count(engine.banks); }

}  // namespace

TEST(SoundRendering, HoldsTheSelectedSoundAloneUnlessAPageIsOpen) {
  const auto engine = test_engine(44100);
  synth::BankRenderer renderer;
  EXPECT_EQ(bring_banks_to(*engine, renderer, RenderWish{id("glass"), false, {}}), 1u);
  EXPECT_EQ(held(*engine), 1u);
  ASSERT_TRUE(find_bank(engine->banks, id("glass")));
  EXPECT_EQ(bring_banks_to(*engine, renderer, RenderWish{id("glass"), false, {}}), 0u);  // nothing stale: nothing done

  EXPECT_EQ(bring_banks_to(*engine, renderer, RenderWish{id("glass"), true, {}}), SOUND_IDS.size() - 1);
  EXPECT_EQ(held(*engine), SOUND_IDS.size());

  // The page goes: a voice still playing a dropped bank keeps its block.
  const auto playing = find_bank(engine->banks, id("cream"));
  EXPECT_EQ(bring_banks_to(*engine, renderer, RenderWish{id("mx-red"), false, {}}), 0u);
  EXPECT_EQ(held(*engine), 1u);
  ASSERT_TRUE(find_bank(engine->banks, id("mx-red")));
  EXPECT_FALSE(playing->parts[0].empty());
}

TEST(SoundRendering, BanksHoldEveryVariantAtTheirRates) {
  const auto engine = test_engine(0);  // no output has opened yet
  synth::BankRenderer renderer;
  bring_banks_to(*engine, renderer, RenderWish{id("mx-blue"), true, {}});
  struct Case {
    const char* sound;
    float rate;
    float up_pitch;
    std::size_t key_presses, key_releases;
  };
  const Case cases[] = {{"mx-blue", 44100, 1, 4, 2}, {"cream", NOMINAL_OUTPUT_RATE, 1.2f, 1, 1}};
  for (const Case& c : cases) {
    const auto bank = find_bank(engine->banks, id(c.sound));
    ASSERT_TRUE(bank) << c.sound;
    EXPECT_EQ(bank->rate, c.rate) << c.sound;
    EXPECT_FLOAT_EQ(bank->up_pitch, c.up_pitch) << c.sound;
    EXPECT_EQ(variants(*bank, false, KeyKind::key).size(), c.key_presses) << c.sound;
    EXPECT_EQ(variants(*bank, true, KeyKind::key).size(), c.key_releases) << c.sound;
    for (const bool up : {false, true})
      for (const KeyKind kind : {KeyKind::key, KeyKind::space, KeyKind::large})
        for (const auto& block : variants(*bank, up, kind)) ASSERT_FALSE(block->samples.empty()) << c.sound;
  }
  EXPECT_TRUE(play_voice(*engine, id("mx-blue"), KeyKind::space, true, 50, true) || !engine->live);

  // The output opens at 44100 Hz: the originals are made again at its rate,
  // the switches (rendered at their own rate) are not.
  engine->rate = 44100;
  EXPECT_EQ(bring_banks_to(*engine, renderer, RenderWish{id("mx-blue"), true, {}}), 4u);
  EXPECT_EQ(find_bank(engine->banks, id("cream"))->rate, 44100);
}

TEST(SoundRendering, TheRenderThreadFollowsTheWish) {
  const auto engine = test_engine(48000);
  std::mutex lock;
  std::string selected = "thock";
  ASSERT_TRUE(start_sound_rendering(engine, [&] {
    std::lock_guard guard(lock);
    return RenderWish{selected, false, {}};
  }));
  const auto wait_for = [&](const std::string& sound) {
    for (int i = 0; i < 1000 && !find_bank(engine->banks, sound); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return find_bank(engine->banks, sound) != nullptr;
  };
  ASSERT_TRUE(wait_for(id("thock")));
  EXPECT_TRUE(play_voice(*engine, id("thock"), KeyKind::key, false, 80, true));
  {
    std::lock_guard guard(lock);
    selected = "bubble";
  }
  ask_for_render(*engine);
  ASSERT_TRUE(wait_for(id("bubble")));
  for (int i = 0; i < 1000 && find_bank(engine->banks, id("thock")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(find_bank(engine->banks, id("thock")));
  EXPECT_EQ(engine->rendered.load(), 2u);
}
