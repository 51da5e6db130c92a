// Switch renders, originals and banks: the recipes, draws, levels and layout
// every sound is made by.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "synth/bank.h"
#include "synth/catalogue.h"
#include "synth/originals.h"
#include "synth/random.h"
#include "synth/switch_render.h"

using namespace synth;

namespace {

// The id must be in the catalogue, because the position is dereferenced as it is. profile() also
// needs a sound that has a profile, so it can't be given a formula sound such as "cream".
const Sound& sound(std::string_view id) { return catalogue()[*sound_position(id)]; }
const Profile& profile(std::string_view id) { return *sound(id).profile; }

// Takes the magnitude, so a negative swing counts as much as a positive one; no samples give 0.
double peak(const std::vector<float>& samples) {
  double p = 0;
  for (const float s : samples) p = std::max(p, static_cast<double>(std::fabs(s)));
  return p;
}

// Draws taken by the voices of one render.
std::uint32_t draws(std::string_view id, KeyKind kind, Phase phase) {
  // The generator keeps no count of its draws, so the count is found by comparing states: the n
  // whose state after n steps from the same seed equals the state the voices left behind. Both
  // seeds must stay 1.
  Mulberry32 rand{1};
  switch_voices(profile(id), kind, phase, rand);
  for (std::uint32_t n = 0; n < 100; ++n)
    if (seeded_after(1, n).state == rand.state) return n;
  // Means no match within 100 draws, which no row of the table expects.
  return 100;
}

}  // namespace

TEST(Generator, GivesTheSeededSequence) {
  Mulberry32 rand{1};
  EXPECT_NEAR(rand.next(), 0.627, 0.001);
  EXPECT_NEAR(rand.next(), 0.003, 0.001);
  EXPECT_NEAR(rand.next(), 0.527, 0.001);
  // Jumping ahead must land on the same state as stepping one draw at a time; draws() depends on
  // that.
  Mulberry32 walked{7};
  for (int i = 0; i < 44100; ++i) walked.next();
  EXPECT_EQ(walked.state, seeded_after(7, 44100).state);
}

TEST(Catalogue, KeepsItsSoundsAndTheirFamilies) {
  ASSERT_EQ(catalogue().size(), 24u);
  EXPECT_EQ(catalogue()[0].id, "cream");
  EXPECT_EQ(catalogue()[23].id, "spring");
  for (const std::string_view original : {"cream", "crisp", "typewriter", "bubble"})
    EXPECT_EQ(sound(original).profile, nullptr) << original;
  EXPECT_NE(sound("creamy").profile, nullptr);  // "Butter", not the original "Creamy keys"
  EXPECT_EQ(profile("bamboo").ring.partial_count, 2);
  EXPECT_EQ(profile("bronze").ring.partial_count, 1);
  EXPECT_TRUE(profile("spring").click.present);
  EXPECT_FALSE(profile("mx-red").click.present);
  EXPECT_EQ(variant_count(Phase::down, KeyKind::key), 4);
  EXPECT_EQ(variant_count(Phase::up, KeyKind::key), 2);
}

TEST(SwitchVoices, TakeTheirDrawsAndLandingTimes) {
  struct Case {
    const char* id;
    KeyKind kind;
    Phase phase;
    std::uint32_t draws;
    int voices;
  };
  // The rows build on each other. On a key press, mx-red's 6 draws and 4 voices are the base; a
  // click adds two of each (8 and 6), and each ring partial one of each, so bronze has 7 and 5,
  // and sage with a click and two partials has 10 and 8. On release, the click adds only one of
  // each, from 2 and 2 to 3 and 3.
  const Case cases[] = {
      {"mx-red", KeyKind::key, Phase::down, 6, 4},    // no click, no ring
      {"mx-red", KeyKind::space, Phase::down, 7, 5},  // the rattle's offset
      {"mx-red", KeyKind::key, Phase::up, 2, 2},
      {"mx-blue", KeyKind::key, Phase::down, 8, 6},  // a click: two draws, two voices
      {"mx-blue", KeyKind::key, Phase::up, 3, 3},
      {"sage", KeyKind::large, Phase::down, 10, 8},  // click and two ring partials
      {"bronze", KeyKind::key, Phase::down, 7, 5},   // one partial
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draws(c.id, c.kind, c.phase), c.draws) << c.id;
    Mulberry32 rand{1};
    EXPECT_EQ(switch_voices(profile(c.id), c.kind, c.phase, rand).count, c.voices) << c.id;
  }
  for (const Sound& s : catalogue()) {
    // Formula sounds have no profile to take voices from.
    if (!s.profile) continue;
    Mulberry32 rand{3};
    const VoiceList list = switch_voices(*s.profile, KeyKind::key, Phase::down, rand);
    const bool early = s.id == "rain" || s.id == "glass" || s.id == "slate";
    EXPECT_EQ(list.voices[1].at, early ? 0.001 : 0.002) << s.id;
  }
  // Equal seeds give both lists the same random sequence, so the variation cancels in the ratios
  // and only the space bar's own factors remain: 0.72 on frequency and 1.6 on decay.
  Mulberry32 a{5}, b{5};
  const VoiceList key = switch_voices(profile("thock"), KeyKind::key, Phase::down, a);
  const VoiceList space = switch_voices(profile("thock"), KeyKind::space, Phase::down, b);
  EXPECT_NEAR(space.voices[1].freq / key.voices[1].freq, 0.72, 1e-12);
  EXPECT_NEAR(space.voices[2].freq / key.voices[2].freq, 0.72, 1e-12);
  EXPECT_NEAR(space.voices[1].decay / key.voices[1].decay, 1.6, 1e-12);
}

TEST(SwitchRender, LevelsTrimsAndRepeatsItself) {
  struct Case {
    const char* id;
    KeyKind kind;
    Phase phase;
    double peak;
  };
  // The last column is the absolute peak after levelling; spring's release, for example, comes to
  // 0.75 * 1.1 * 0.6 = 0.495.
  const Case cases[] = {
      {"mist", KeyKind::key, Phase::down, 0.28},
      {"thock", KeyKind::space, Phase::down, 0.935},
      {"glass", KeyKind::key, Phase::up, 0.036},
      {"spring", KeyKind::large, Phase::up, 0.75 * 1.1 * 0.6},
  };
  for (const Case& c : cases) {
    const auto samples = render_switch(profile(c.id), c.kind, c.phase, 1);
    EXPECT_NEAR(peak(samples), c.peak, 1e-6) << c.id;
    // A seed fixes the render sample for sample, and another seed must change it.
    EXPECT_EQ(samples, render_switch(profile(c.id), c.kind, c.phase, 1)) << c.id;
    EXPECT_NE(samples, render_switch(profile(c.id), c.kind, c.phase, 2)) << c.id;
    ASSERT_LE(samples.size(), SWITCH_FRAMES);
    // Kept from 13 frames before the first sample at 2 % of the peak, or whole.
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [&](float s) { return std::fabs(s) >= c.peak * 0.02 * (1 - 1e-6); });
    ASSERT_NE(loud, samples.end());
    // A result shorter than SWITCH_FRAMES has had its start cut, so the lead is exactly 13 frames.
    // A full-length one had nothing to cut, so its first loud sample may come sooner, but not
    // later.
    if (samples.size() < SWITCH_FRAMES)
      EXPECT_EQ(loud - samples.begin(), 13) << c.id;
    else
      EXPECT_LE(loud - samples.begin(), 13) << c.id;
  }
}

// No factor can raise a zero peak to 0.5. Dividing by that peak would leave NaNs, which the
// comparison with 0 below would catch.
TEST(SwitchRender, ASilentRenderIsLeftWhole) {
  std::vector<float> silent(100, 0.0f);
  EXPECT_EQ(level_and_trim(silent, 0.5), 0u);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float s) { return s == 0; }));
}

TEST(Originals, FollowTheirFormulas) {
  struct Case {
    const char* id;
    double rate;
    std::size_t frames;
  };
  // The length is fixed in time, not in frames: crisp lasts about 0.085 s at either rate (4081 /
  // 48000 and 3749 / 44100), typewriter 0.13 s.
  const Case cases[] = {
      {"crisp", 48000, 4081},      {"crisp", 44100, 3749},  {"typewriter", 48000, 6240},
      {"typewriter", 44100, 5733}, {"bubble", 48000, 4081},
  };
  for (const Case& c : cases) {
    const auto press = render_original(sound(c.id).formula, KeyKind::key, Phase::down, c.rate);
    const auto release = render_original(sound(c.id).formula, KeyKind::key, Phase::up, c.rate);
    ASSERT_EQ(press.size(), c.frames) << c.id << " at " << c.rate;
    EXPECT_EQ(press[0], 0.0f) << c.id;
    for (std::size_t i = 0; i < press.size(); ++i)
      ASSERT_NEAR(release[i], press[i] * 0.35, 1e-6) << c.id << " frame " << i;
  }
  // Every buffer starts its noise from the same seed: the first value is
  // about 0.223; frame 1 of cream at 48 kHz is the formula with the second.
  const double first = 78123.0 * 16807 / 1073741823.5 - 1;
  EXPECT_NEAR(first, 0.223, 0.001);
  // The next product is about 2.2e13, too big for 32 bits, hence the ull. Its remainder,
  // 271921055, gives about -0.747.
  const double second = static_cast<double>(78123ull * 16807 % 2147483647 * 16807 % 2147483647) / 1073741823.5 - 1;
  // A one-pole smoother starting from zero: frame 0 holds first * 0.28, and frame 1 keeps 0.72 of
  // that and adds second * 0.28, about -0.164 in all.
  const double low = first * 0.28 * 0.72 + second * 0.28;
  const auto cream = render_original(sound("cream").formula, KeyKind::key, Phase::down, 48000);
  const double t = 1 / 48000.0;
  // The factor t / 0.001 is a linear fade-in over the first millisecond, only 1/48 at this frame.
  const double expected = ((std::sin(2 * std::numbers::pi * 185 * t) * 0.35 + low * 0.8) * std::exp(-65 * t) +
                           second * std::exp(-600 * t) * 0.6) *
                          (t / 0.001) * 0.8;
  EXPECT_NEAR(cream[1], expected, 1e-7);
}

TEST(Banks, HoldEveryVariantInPlaybackOrder) {
  BankRenderer renderer;
  const RenderedBank sw = render_bank(renderer, sound("mx-blue"), 48000);
  // Switch sounds stay at 44100 Hz whatever rate is asked for; the original further down follows
  // the requested 48000.
  EXPECT_EQ(sw.rate, 44100);
  EXPECT_EQ(sw.up_pitch, 1);
  ASSERT_EQ(sw.parts.size(), 10u);
  const struct {
    Phase phase;
    KeyKind kind;
  } order[] = {{Phase::down, KeyKind::key}, {Phase::down, KeyKind::key},   {Phase::down, KeyKind::key},
               {Phase::down, KeyKind::key}, {Phase::down, KeyKind::space}, {Phase::down, KeyKind::large},
               {Phase::up, KeyKind::key},   {Phase::up, KeyKind::key},     {Phase::up, KeyKind::space},
               {Phase::up, KeyKind::large}};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(sw.parts[i].phase, order[i].phase) << i;
    EXPECT_EQ(sw.parts[i].kind, order[i].kind) << i;
    // Seeds run on through both phases instead of restarting at the releases, so index 4, the
    // space bar's press, has seed 5. The lone render below must use that same seed.
    EXPECT_EQ(sw.parts[i].seed, i + 1);
    ASSERT_FALSE(sw.parts[i].samples.empty());
    EXPECT_GE(std::fabs(sw.parts[i].samples.back()), 0.0001f) << i;
  }
  // The same renders as one at a time, tails cut.
  const auto lone = render_switch(profile("mx-blue"), KeyKind::space, Phase::down, 5);
  // Checked first because std::equal reads as many samples from the lone render as the bank's part
  // holds.
  ASSERT_LE(sw.parts[4].samples.size(), lone.size());
  EXPECT_TRUE(std::equal(sw.parts[4].samples.begin(), sw.parts[4].samples.end(), lone.begin()));

  const RenderedBank original = render_bank(renderer, sound("bubble"), 48000);
  EXPECT_EQ(original.rate, 48000);
  EXPECT_EQ(original.up_pitch, 1.2);
  EXPECT_EQ(original.parts.size(), 6u);
}
