#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "audio/engine.h"
#include "audio/variation.h"
#include "bank_fixture.h"
#include "packs/pack.h"

namespace {

// The voices as the mixer sees them, copied under the lock.
std::vector<Voice> voices_of(AudioEngine& engine) {
  std::lock_guard lock(engine.voices->lock);
  return engine.voices->voices;
}

SampleBlockRef block_of(std::vector<float> samples) {
  return std::make_shared<const SampleBlock>(SampleBlock{std::move(samples)});
}

TEST(Variation, DrawsTheSeededSequence) {
  std::uint64_t state = VARIATION_SEED;
  EXPECT_NEAR(next_variation(state), 0.860, 0.0005);
  EXPECT_NEAR(next_variation(state), 0.394, 0.0005);
  // The generator is a pure function of its state: the same state draws the same value.
  std::uint64_t again = state;
  EXPECT_EQ(next_variation(state), next_variation(again));
  for (int i = 0; i < 1000; ++i) {
    const double u = next_variation(state);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

class PlayVoice : public ::testing::Test {
 protected:
  std::shared_ptr<AudioEngine> engine = test_engine(48000);
  // Four press variants of the key kind, one release variant, as a switch bank at 44100 Hz.
  void SetUp() override {
    ASSERT_TRUE(install(*engine, "mx-red", 44100,
                        {{false, "key", {0.0f, 0.1f}},
                         {false, "key", {0.0f, 0.2f}},
                         {false, "key", {0.0f, 0.3f}},
                         {false, "key", {0.0f, 0.4f}},
                         {true, "key", {0.0f, 0.5f}},
                         {false, "space", {0.0f, 0.6f}},
                         {false, "large", {0.0f, 0.7f}}}));
    ASSERT_TRUE(install(*engine, "cream", 48000, {{false, "key", {0.0f, 0.8f}}, {true, "key", {0.0f, 0.9f}}}, 1.2));
  }
  float played_sample(std::size_t voice) { return voices_of(*engine).at(voice).samples->samples[1]; }
};

TEST_F(PlayVoice, WithoutVariationPlaysTheFirstVariantAtItsBasePitch) {
  ASSERT_TRUE(play_voice(*engine, std::string_view("mx-red"), KeyKind::key, false, 100, false));
  ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, true, 100, false));
  const auto voices = voices_of(*engine);
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(played_sample(0), 0.1f);
  EXPECT_EQ(voices[0].step, 44100.0 / 48000.0);  // a switch bank on a 48 kHz device
  EXPECT_EQ(voices[0].position, 0.0);
  EXPECT_EQ(played_sample(1), 0.9f);
  EXPECT_EQ(voices[1].step, static_cast<double>(1.2f));  // the formula sound's upPitch, exactly
  EXPECT_EQ(engine->variation_state, VARIATION_SEED);    // nothing drawn
  EXPECT_EQ(engine->played.load(), 2u);
}

TEST_F(PlayVoice, FirstDrawsPickTheLastOfFourVariantsSlightlyLow) {
  ASSERT_TRUE(play_voice(*engine, std::string_view("mx-red"), KeyKind::key, false, 100, true));
  std::uint64_t state = VARIATION_SEED;
  next_variation(state);
  const double u2 = next_variation(state);
  EXPECT_EQ(played_sample(0), 0.4f);  // index floor(4 x 0.860) = 3
  const double pitch = voices_of(*engine)[0].step / (44100.0 / 48000.0);
  EXPECT_NEAR(pitch, 0.992, 0.0005);
  EXPECT_DOUBLE_EQ(pitch, u2 * 0.08 + 0.96);
  EXPECT_EQ(engine->variation_state, state);
}

TEST_F(PlayVoice, VariationWithOneVariantStillDrawsTwice) {
  ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, true, 100, true));
  std::uint64_t state = VARIATION_SEED;
  next_variation(state);
  const double u2 = next_variation(state);
  EXPECT_EQ(engine->variation_state, state);
  EXPECT_EQ(played_sample(0), 0.9f);
  EXPECT_DOUBLE_EQ(voices_of(*engine)[0].step, (u2 * 0.08 + 0.96) * static_cast<double>(1.2f));
}

TEST_F(PlayVoice, GainFollowsTheVolumeLaw) {
  struct Level {
    double volume;
    float gain;
  };
  for (const Level& level : {Level{100, 1.0f}, Level{150, 1.0f}, Level{45, static_cast<float>(std::pow(0.45, 1.5))},
                             Level{1, static_cast<float>(std::pow(0.01, 1.5))}}) {
    ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, false, level.volume, false));
    EXPECT_EQ(voices_of(*engine).back().gain, level.gain) << level.volume;
  }
  EXPECT_NEAR(voices_of(*engine)[2].gain, 0.302, 0.0005);
}

TEST_F(PlayVoice, ReportsNothingStartedWithoutTouchingTheGenerator) {
  struct Refusal {
    const char* sound;
    const char* kind;
    bool up;
    double volume;
  };
  for (const Refusal& r : {Refusal{"cream", "key", false, 0}, Refusal{"cream", "key", false, -5},
                           Refusal{"cream", "key", false, std::numeric_limits<double>::quiet_NaN()},
                           Refusal{"bubble", "key", false, 100},   // no bank
                           Refusal{"cream", "space", false, 100},  // no list for the pair
                           Refusal{"mx-red", "large", true, 100}}) {
    EXPECT_FALSE(play_voice(*engine, std::string_view(r.sound), key_kind_from_name(r.kind), r.up, r.volume, true))
        << r.sound << " " << r.kind;
  }
  EXPECT_EQ(engine->variation_state, VARIATION_SEED);
  EXPECT_EQ(engine->played.load(), 0u);
  EXPECT_EQ(voices_of(*engine).size(), 0u);
}

TEST_F(PlayVoice, KindNamesPickTheirLists) {
  const std::vector<std::pair<const char*, float>> kinds = {{"key", 0.1f},   {"space", 0.6f}, {"large", 0.7f},
                                                            {"Space", 0.1f}, {"enter", 0.1f}, {"", 0.1f}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_TRUE(play_voice(*engine, std::string_view("mx-red"), key_kind_from_name(kinds[i].first), false, 100, false));
    EXPECT_EQ(played_sample(i), kinds[i].second) << kinds[i].first;
  }
}

TEST_F(PlayVoice, TheFortyNinthVoiceEvictsTheOldest) {
  for (int volume = 1; volume <= 49; ++volume)
    ASSERT_TRUE(play_voice(*engine, std::string_view("cream"), KeyKind::key, false, volume, false));
  const auto voices = voices_of(*engine);
  ASSERT_EQ(voices.size(), MAX_VOICES);
  EXPECT_EQ(voices.front().gain, static_cast<float>(std::pow(0.02, 1.5)));  // volume 1's voice is gone
  EXPECT_EQ(voices.back().gain, static_cast<float>(std::pow(0.49, 1.5)));
  EXPECT_EQ(engine->played.load(), 49u);
  EXPECT_EQ(engine->voices->voices.capacity(), MAX_VOICES);  // never grew past its reservation
}

// --- the mixer, over hand-made blocks ----------------------------------------

struct Mixer : public ::testing::Test {
  std::shared_ptr<VoiceList> list = make_voice_list();
  void add(std::vector<float> samples, double step, float gain = 1.0f) {
    add_voice(*list, Voice{block_of(std::move(samples)), 0.0, step, gain});
  }
  std::vector<float> mix(std::size_t frames, std::uint32_t channels = 1) {
    std::vector<float> out(frames * channels, 7.0f);  // stale data the mixer must overwrite
    mix_output(*list, out, channels);
    return out;
  }
};

TEST_F(Mixer, InterpolatesLinearlyAndEndsAtTheLastSample) {
  add({0.0f, 1.0f, 0.5f, -0.5f}, 0.5, 0.5f);
  EXPECT_EQ(mix(8), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.375f, 0.25f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(voice_count(*list), 0u);
}

TEST_F(Mixer, CarriesPositionsAcrossBuffers) {
  const std::vector<float> samples = {0.1f, 0.9f, -0.4f, 0.3f, 0.8f, -0.2f, 0.0f, 0.6f};
  add(samples, 0.7);
  auto whole_list = make_voice_list();
  add_voice(*whole_list, Voice{block_of(samples), 0.0, 0.7, 1.0f});
  std::vector<float> whole(10);
  mix_output(*whole_list, whole, 1);

  auto split = mix(4);
  const auto rest = mix(6);
  split.insert(split.end(), rest.begin(), rest.end());
  EXPECT_EQ(split, whole);
}

// Sums that pass the ceiling are brought under it by a gain that falls at
// once and recovers over about 100 ms; sums below it pass unchanged.
TEST_F(Mixer, SumsVoicesAndLimitsPeaksBelowFullScale) {
  add({1.0f, 1.0f, 1.0f}, 1.0);
  add({1.0f, 1.0f, 1.0f}, 1.0);
  add({-0.5f, -0.5f, -0.5f, -0.5f, -0.5f}, 1.0);
  add({-0.5f, -0.5f, -0.5f, -0.5f, -0.5f}, 1.0);
  add({-0.5f, -0.5f, -0.5f, -0.5f, -0.5f}, 1.0);
  // Frames 0-1: 2 - 1.5 = 0.5, untouched. Frames 2-3: the three quiet voices, -1.5, limited.
  const auto out = mix(5);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.5f);
  EXPECT_NEAR(out[2], -LIMITER_CEILING, 1e-6);
  EXPECT_NEAR(out[3], -LIMITER_CEILING, 1e-6);
  EXPECT_EQ(out[4], 0.0f);
}

// A flood of keys: 48 voices of the same 1 kHz tone at once sum to 24 times
// full scale. The mix stays a tone below full scale instead of a square wave
// at it.
TEST_F(Mixer, AFortyEightVoiceBurstStaysAToneBelowFullScale) {
  constexpr std::size_t FRAMES = 4800;
  std::vector<float> tone(FRAMES + 1);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / 48000.0));
  for (std::size_t v = 0; v < MAX_VOICES; ++v) add(tone, 1.0);
  std::vector<float> out;
  for (std::size_t buffer = 0; buffer < FRAMES / 480; ++buffer) {
    const auto part = mix(480);
    out.insert(out.end(), part.begin(), part.end());
  }
  float peak = 0;
  std::size_t near_peak = 0;
  for (const float value : out) peak = std::max(peak, std::abs(value));
  for (const float value : out) near_peak += std::abs(value) >= 0.99f * LIMITER_CEILING ? 1 : 0;
  EXPECT_LE(peak, LIMITER_CEILING + 1e-6f);
  EXPECT_GT(peak, 0.8f);  // brought down to the ceiling, not to a whisper
  // A tone spends about 9 % of its time within 1 % of its peak (the first
  // peak comes down at once, the held gain keeps the next ones under); a
  // clipped one nearly all of it.
  EXPECT_LT(static_cast<double>(near_peak) / static_cast<double>(out.size()), 0.15) << near_peak;
}

// One key after a flood has passed: the gain is back at 1 and the voice plays
// bit for bit as it would without any limiter.
TEST_F(Mixer, OneVoiceAfterTheBurstPlaysUnchanged) {
  for (std::size_t v = 0; v < MAX_VOICES; ++v) add(std::vector<float>(100, 0.9f), 1.0);
  mix(480);
  for (int buffer = 0; buffer < 200; ++buffer) mix(480);  // 2 s of silence
  const std::vector<float> click = {0.0f, 0.85f, -0.8f, 0.6f, -0.33f, 0.1f, 0.0f};
  add(click, 1.0);
  EXPECT_EQ(mix(click.size()), click);  // its last sample is 0, where a voice ends
}

TEST_F(Mixer, WritesEachFrameToEveryChannel) {
  add({0.2f, 0.4f, 0.6f}, 1.0);
  EXPECT_EQ(mix(3, 2), (std::vector<float>{0.2f, 0.2f, 0.4f, 0.4f, 0.0f, 0.0f}));
  add({0.2f, 0.4f, 0.6f}, 1.0);
  EXPECT_EQ(mix(2, 6), (std::vector<float>{0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f}));
}

TEST_F(Mixer, ShortBlocksAddNothingAndLeaveAfterOneBuffer) {
  add({0.9f}, 1.0);
  add({}, 1.0);
  EXPECT_EQ(voice_count(*list), 2u);
  EXPECT_EQ(mix(4), std::vector<float>(4, 0.0f));
  EXPECT_EQ(voice_count(*list), 0u);
}

TEST_F(Mixer, SilenceWithoutVoices) {
  EXPECT_EQ(mix(3, 2), std::vector<float>(6, 0.0f));
  EXPECT_EQ(mix(0), std::vector<float>{});
}

TEST_F(Mixer, KeepsTheOrderOfVoicesThatPlayOn) {
  add({0.1f, 0.1f}, 1.0);
  add({0.2f, 0.2f, 0.2f, 0.2f}, 1.0, 1.0f);
  add({0.3f, 0.3f}, 1.0);
  add({0.4f, 0.4f, 0.4f, 0.4f}, 1.0, 0.5f);
  mix(1);
  std::lock_guard lock(list->lock);
  ASSERT_EQ(list->voices.size(), 2u);
  EXPECT_EQ(list->voices[0].gain, 1.0f);
  EXPECT_EQ(list->voices[1].gain, 0.5f);
  EXPECT_EQ(list->voices[1].position, 1.0);
}

TEST_F(Mixer, FinishedBlocksAreReleasedOffTheDeviceThread) {
  std::weak_ptr<const SampleBlock> watched;
  {
    auto block = block_of({0.5f, 0.5f});
    watched = block;
    add_voice(*list, Voice{std::move(block), 0.0, 1.0, 1.0f});
  }
  mix(4);
  EXPECT_EQ(voice_count(*list), 0u);
  // The mixer parked the last reference instead of freeing inside the callback ...
  EXPECT_FALSE(watched.expired());
  // ... and the next play releases it on its own thread.
  add({0.1f, 0.1f}, 1.0);
  EXPECT_TRUE(watched.expired());
}

// --- recordings: 16-bit frames, slices, stereo -------------------------------

SampleBlockRef pcm_block(std::vector<std::int16_t> pcm, std::uint32_t channels) {
  SampleBlock block;
  block.pcm = std::move(pcm);
  block.channels = channels;
  return std::make_shared<const SampleBlock>(std::move(block));
}

constexpr float HALF = 16384.0f / 32768.0f;
constexpr float QUARTER = 8192.0f / 32768.0f;

TEST_F(Mixer, PlaysOnlyItsSliceOfARecording) {
  // Frames 2-4 of a mono recording: the slice ends at its own last frame, not the clip's.
  add_voice(*list, Voice{pcm_block({32767, 32767, 8192, 16384, 8192, -32768, -32768}, 1), 0.0, 1.0, 1.0f, 2, 3});
  EXPECT_EQ(mix(4), (std::vector<float>{QUARTER, HALF, 0.0f, 0.0f}));
  EXPECT_EQ(voice_count(*list), 0u);
}

TEST_F(Mixer, SliceCutAtTheEndOfItsBlock) {
  add_voice(*list, Voice{pcm_block({0, 16384, 8192}, 1), 0.0, 1.0, 1.0f, 1, 50});
  EXPECT_EQ(mix(3), (std::vector<float>{HALF, 0.0f, 0.0f}));
  add_voice(*list, Voice{pcm_block({0, 16384}, 1), 0.0, 1.0, 1.0f, 9, 5});  // starts past the end
  EXPECT_EQ(mix(2), (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(voice_count(*list), 0u);
}

// A stereo recording keeps its sides on a stereo device, sums to their mean
// on a mono one and to the mean on channels past the second; a synthesized
// voice beside it still sounds on both sides alike.
TEST_F(Mixer, KeepsARecordingsLeftAndRight) {
  const std::vector<std::int16_t> left_only = {16384, 0, 16384, 0, 0, 0};
  struct Case {
    std::uint32_t channels;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {2, {HALF, 0.0f, HALF, 0.0f, 0.0f, 0.0f}},
      {1, {QUARTER, QUARTER, 0.0f}},
      {4, {HALF, 0.0f, QUARTER, QUARTER, HALF, 0.0f, QUARTER, QUARTER, 0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    add_voice(*list, Voice{pcm_block(left_only, 2), 0.0, 1.0, 1.0f});
    EXPECT_EQ(mix(3, c.channels), c.expected) << c.channels << " channels";
  }
  add_voice(*list, Voice{pcm_block(left_only, 2), 0.0, 1.0, 1.0f});
  add({0.25f, 0.25f, 0.25f}, 1.0);
  EXPECT_EQ(mix(2, 2), (std::vector<float>{HALF + 0.25f, 0.25f, HALF + 0.25f, 0.25f}));
}

// Both sides take the louder side's gain: a loud left does not shift the image right.
TEST_F(Mixer, LimitsBothSidesAlike) {
  std::vector<std::int16_t> frames;
  for (std::size_t i = 0; i < 10; ++i) frames.insert(frames.end(), {32767, 8192});
  for (int v = 0; v < 3; ++v) add_voice(*list, Voice{pcm_block(frames, 2), 0.0, 1.0, 1.0f});
  const auto out = mix(2, 2);
  EXPECT_NEAR(out[0], LIMITER_CEILING, 1e-5);
  EXPECT_NEAR(out[1] / out[0], 8192.0f / 32767.0f, 1e-5);
}

// --- a sound pack's keys -----------------------------------------------------

class PlayKey : public ::testing::Test {
 protected:
  std::shared_ptr<AudioEngine> engine = test_engine(48000);
  SampleBlockRef clip = pcm_block(std::vector<std::int16_t>(1000, 100), 1);
  static constexpr KeyMessage KEY_A{0x1E, false, false};
  static constexpr KeyMessage KEY_S{0x1F, false, false};
  static constexpr KeyMessage ARROW_UP{0x48, true, false};
  static constexpr KeyMessage NUMPAD_8{0x48, false, false};

  void SetUp() override {
    SoundBank bank;
    bank.keyed = true;
    bank.rate = 44100;
    bank.keys[pack_key_word(KEY_A)] = {BlockSlice{clip, 0, 100}, BlockSlice{clip, 100, 50}};
    bank.keys[pack_key_word(ARROW_UP)] = {BlockSlice{clip, 200, 100}, std::nullopt};
    bank.fallback = {BlockSlice{clip, 500, 100}, BlockSlice{clip, 600, 40}};
    install_bank(engine->banks, "pack-test", std::move(bank));
  }
  // (begin, frames) of the newest voice.
  std::pair<std::uint32_t, std::uint32_t> last_slice() {
    const auto voices = voices_of(*engine);
    return {voices.back().begin, voices.back().frames};
  }
};

TEST_F(PlayKey, EachKeyPlaysItsOwnSliceAndOthersTheFallback) {
  struct Case {
    std::optional<KeyMessage> key;
    bool up;
    std::pair<std::uint32_t, std::uint32_t> slice;
  };
  const Case cases[] = {
      {KEY_A, false, {0, 100}},          {KEY_A, true, {100, 50}},
      {ARROW_UP, false, {200, 100}},     {ARROW_UP, true, {600, 40}},  // no release of its own
      {NUMPAD_8, false, {500, 100}},     {KEY_S, true, {600, 40}},     // the extended bit tells them apart
      {std::nullopt, false, {500, 100}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(play_key_voice(*engine, "pack-test", c.key, KeyKind::key, c.up, 100, false));
    EXPECT_EQ(last_slice(), c.slice) << (c.key ? c.key->scan_code : 0) << (c.up ? " up" : " down");
    EXPECT_EQ(voices_of(*engine).back().step, 44100.0 / 48000.0);
  }
}

TEST_F(PlayKey, VariationMovesThePitchOfAKeysOwnSound) {
  ASSERT_TRUE(play_key_voice(*engine, "pack-test", KEY_A, KeyKind::key, false, 100, true));
  std::uint64_t state = VARIATION_SEED;
  next_variation(state);
  const double u2 = next_variation(state);
  EXPECT_EQ(last_slice(), std::make_pair(0u, 100u));
  EXPECT_DOUBLE_EQ(voices_of(*engine).back().step, (u2 * 0.08 + 0.96) * 44100.0 / 48000.0);
  EXPECT_EQ(engine->variation_state, state);
}

TEST_F(PlayKey, APackWithoutReleasesPlaysNoneAndSaysSo) {
  SoundBank bank;
  bank.keyed = true;
  bank.rate = 48000;
  bank.fallback.press = BlockSlice{clip, 0, 10};
  install_bank(engine->banks, "pack-quiet", std::move(bank));
  EXPECT_FALSE(play_key_voice(*engine, "pack-quiet", KEY_A, KeyKind::key, true, 100, false));
  EXPECT_TRUE(play_key_voice(*engine, "pack-quiet", KEY_A, KeyKind::key, false, 100, false));
  EXPECT_EQ(voice_count(*engine->voices), 1u);
}

}  // namespace
