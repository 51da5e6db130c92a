// Recipes as the designer's numbers: every catalogue entry survives the trip
// to numbers and back, numbers are held to their ranges, and even the far
// corners of every range render to finite, bounded samples.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth/bank.h"
#include "synth/picture.h"
#include "synth/recipe.h"

using namespace synth;

// The kind decides which half is compared: sounds with a profile go back through profile_of, the
// others through formula_of. The sizes must match first, because numbers[i] and limits[i] are
// paired by index.
TEST(Recipe, EveryCatalogueSoundSurvivesTheTripThroughNumbers) {
  for (const Sound& sound : catalogue()) {
    const Recipe recipe = recipe_of(sound);
    ASSERT_EQ(recipe.numbers.size(), recipe_limits(recipe.kind).size()) << sound.id;
    if (sound.profile != nullptr)
      EXPECT_EQ(profile_of(recipe), *sound.profile) << sound.id;
    else
      EXPECT_EQ(formula_of(recipe), sound.formula) << sound.id;
  }
}

// NaN needs its own row: it compares false with everything, so a plain pair of min and max
// comparisons could let it through. It is held to the low end, infinities go to the end on their
// side, and a midpoint comes back exactly unchanged.
TEST(Recipe, NumbersAreHeldToTheirRanges) {
  const auto freq = *limit_index(RecipeKind::switch_profile, "body.freq");
  const Limit& limit = recipe_limits(RecipeKind::switch_profile)[freq];
  const struct {
    double value, held;
  } cases[] = {
      {limit.min - 1, limit.min},
      {limit.max * 10, limit.max},
      {std::numeric_limits<double>::quiet_NaN(), limit.min},
      {std::numeric_limits<double>::infinity(), limit.max},
      {-std::numeric_limits<double>::infinity(), limit.min},
      {(limit.min + limit.max) / 2, (limit.min + limit.max) / 2},
  };
  for (const auto& c : cases) EXPECT_EQ(clamp_to_limit(RecipeKind::switch_profile, freq, c.value), c.held) << c.value;
  // Number names belong to a kind, so a profile's name finds nothing among the formula's.
  EXPECT_FALSE(limit_index(RecipeKind::formula, "body.freq"));
}

TEST(Recipe, ClickAndRingArePresentOnlyWithALevel) {
  // The recipe is a separate object, so zeroing its numbers leaves the catalogue entry alone.
  Recipe recipe =
      recipe_of(*std::find_if(catalogue().begin(), catalogue().end(), [](const Sound& s) { return s.id == "spring"; }));
  ASSERT_TRUE(profile_of(recipe).click.present);
  ASSERT_EQ(profile_of(recipe).ring.partial_count, 2);
  // The levels act separately: zeroing the first partial takes the count from 2 to 1, while
  // zeroing the ring's own gain takes it to 0 although the other partial's number is untouched.
  recipe.numbers[*limit_index(recipe.kind, "click.gain")] = 0;
  recipe.numbers[*limit_index(recipe.kind, "ring.partials.0")] = 0;
  EXPECT_FALSE(profile_of(recipe).click.present);
  EXPECT_EQ(profile_of(recipe).ring.partial_count, 1);
  recipe.numbers[*limit_index(recipe.kind, "ring.gain")] = 0;
  EXPECT_EQ(profile_of(recipe).ring.partial_count, 0);
}

// Each kind's recipe with every number at its low end, then at its high end,
// then alternating: what a user can reach with the sliders.
TEST(Recipe, TheCornersOfEveryRangeRenderBoundedSamples) {
  BankRenderer renderer;
  for (const RecipeKind kind : {RecipeKind::switch_profile, RecipeKind::formula}) {
    const auto limits = recipe_limits(kind);
    for (int corner = 0; corner < 4; ++corner) {
      Recipe recipe{kind, {}};
      for (std::size_t i = 0; i < limits.size(); ++i) {
        // Corner 0 is all low and corner 1 all high; corner 2 raises the even indices and corner 3
        // the odd ones. Index 3 therefore goes low, high, low, high over the four passes.
        const bool high = corner == 1 || (corner == 2 && i % 2 == 0) || (corner == 3 && i % 2 == 1);
        recipe.numbers.push_back(high ? limits[i].max : limits[i].min);
      }
      const OwnedSound owned = owned_sound("corner", recipe);
      const RenderedBank bank = render_bank(renderer, sound_view(owned), 48000);
      ASSERT_FALSE(bank.parts.empty());
      for (const BankPart& part : bank.parts) {
        ASSERT_FALSE(part.samples.empty());
        for (const float sample : part.samples) {
          ASSERT_TRUE(std::isfinite(sample)) << static_cast<int>(kind) << " corner " << corner;
          ASSERT_LE(std::fabs(sample), 4.0f) << static_cast<int>(kind) << " corner " << corner;
        }
      }
    }
  }
}

// Six samples in three columns make pairs: (0.5, -0.25), (0.1, 0.9) and (-1.0, 0.0).
TEST(Picture, ColumnsHoldEachStretchsLowestAndHighest) {
  const std::vector<float> samples = {0.5f, -0.25f, 0.1f, 0.9f, -1.0f, 0.0f};
  const auto peaks = peaks_of(samples, 3);
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_EQ(peaks[0].low, -0.25f);
  EXPECT_EQ(peaks[0].high, 0.5f);
  EXPECT_EQ(peaks[1].high, 0.9f);
  EXPECT_EQ(peaks[2].low, -1.0f);
  // More columns than samples: every column still shows a sample.
  const auto wide = peaks_of({0.5f, -0.5f}, 8);
  ASSERT_EQ(wide.size(), 8u);
  EXPECT_EQ(wide.front().high, 0.5f);
  EXPECT_EQ(wide.back().low, -0.5f);
}

TEST(Picture, ASoundsPictureSpansItsVariant) {
  BankRenderer renderer;
  const Sound& red = catalogue()[*sound_position("mx-red")];
  // Far more columns are asked for than allowed, so the result has exactly PICTURE_MAX_COLUMNS.
  const Picture picture = sound_picture(renderer, red, KeyKind::key, Phase::down, 100000, 48000);
  EXPECT_EQ(picture.peaks.size(), PICTURE_MAX_COLUMNS);
  EXPECT_GT(picture.seconds, 0.01);
  float loudest = 0;
  for (const Peak& peak : picture.peaks) loudest = std::max(loudest, peak.high);
  EXPECT_GT(loudest, 0.1f);
}
