// The synthesis as a WebAssembly module for the page's browser preview: one
// call renders a sound's bank into memory the page then reads (bank_layout.h),
// so the browser plays the very samples the native half renders. A recipe of
// the designer's numbers renders and draws as the native half's draft does.
// Built only for wasm32 (src/synth/wasm/CMakeLists.txt).

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "synth/bank.h"
#include "synth/catalogue.h"
#include "synth/picture.h"
#include "synth/recipe.h"
#include "synth/wasm/bank_layout.h"

namespace {

// The page calls from its one thread, one render at a time.
synth::BankRenderer renderer;
std::vector<unsigned char> output;
std::vector<double> recipe_numbers;

// Beyond any output device; keeps an original's buffer to a sane size.
constexpr double MAX_RATE = 384000;

bool rate_ok(double rate) { return rate > 0 && rate <= MAX_RATE; }

// The numbers the page wrote as a recipe of `kind`, each held to its range;
// empty for another kind or count.
std::optional<synth::Recipe> written_recipe(std::uint32_t kind, std::uint32_t count) {
  if (kind > static_cast<std::uint32_t>(synth::RecipeKind::formula)) return std::nullopt;
  synth::Recipe recipe;
  recipe.kind = static_cast<synth::RecipeKind>(kind);
  if (count != synth::recipe_limits(recipe.kind).size() || count != recipe_numbers.size()) return std::nullopt;
  recipe.numbers = recipe_numbers;
  for (std::size_t i = 0; i < count; ++i) recipe.numbers[i] = synth::clamp_to_limit(recipe.kind, i, recipe.numbers[i]);
  return recipe;
}

}  // namespace

extern "C" {

__attribute__((export_name("plinkmoor_sound_count"))) std::uint32_t plinkmoor_sound_count() {
  return static_cast<std::uint32_t>(synth::catalogue().size());
}

// The bank of the sound at catalogue `position`, originals at `original_rate`
// Hz, valid until the next call; 0 for a position past the catalogue or a rate
// outside (0, 384000].
__attribute__((export_name("plinkmoor_render"))) const unsigned char* plinkmoor_render(std::uint32_t position,
                                                                                       double original_rate) {
  if (position >= synth::catalogue().size() || !(original_rate > 0 && original_rate <= MAX_RATE)) return nullptr;
  synth::write_bank_layout(synth::render_bank(renderer, synth::catalogue()[position], original_rate), output);
  return output.data();
}

// Room for `count` recipe numbers (f64) the page writes before a recipe call;
// valid until the next call. 0 for a count beyond any recipe.
__attribute__((export_name("plinkmoor_recipe_numbers"))) double* plinkmoor_recipe_numbers(std::uint32_t count) {
  if (count == 0 || count > 256) return nullptr;
  recipe_numbers.assign(count, 0);
  return recipe_numbers.data();
}

// The bank of the recipe written (kind 0 a switch, 1 a formula; `count`
// numbers in the designer's order), laid out as plinkmoor_render's; 0 for a
// wrong kind, count or rate.
__attribute__((export_name("plinkmoor_render_recipe"))) const unsigned char* plinkmoor_render_recipe(
    std::uint32_t kind, std::uint32_t count, double original_rate) {
  const auto recipe = written_recipe(kind, count);
  if (!recipe || !rate_ok(original_rate)) return nullptr;
  const synth::OwnedSound owned = synth::owned_sound("draft", *recipe);
  synth::write_bank_layout(synth::render_bank(renderer, synth::sound_view(owned), original_rate), output);
  return output.data();
}

// The waveform of the recipe written, first variant of (key kind, up), as
// f64 seconds, u32 columns, u32 0, then per column f32 low, f32 high; 0 for
// a wrong kind, count, key kind or rate.
__attribute__((export_name("plinkmoor_picture"))) const unsigned char* plinkmoor_picture(
    std::uint32_t kind, std::uint32_t count, std::uint32_t key_kind, std::uint32_t up, std::uint32_t columns,
    double original_rate) {
  const auto recipe = written_recipe(kind, count);
  if (!recipe || key_kind > static_cast<std::uint32_t>(KeyKind::large) || !rate_ok(original_rate)) return nullptr;
  const synth::OwnedSound owned = synth::owned_sound("draft", *recipe);
  const synth::Picture picture =
      synth::sound_picture(renderer, synth::sound_view(owned), static_cast<KeyKind>(key_kind),
                           up != 0 ? synth::Phase::up : synth::Phase::down, columns, original_rate);
  const std::uint32_t count_out = static_cast<std::uint32_t>(picture.peaks.size());
  const std::uint32_t unused = 0;
  output.resize(16 + picture.peaks.size() * 8);
  std::memcpy(output.data(), &picture.seconds, 8);
  std::memcpy(output.data() + 8, &count_out, 4);
  std::memcpy(output.data() + 12, &unused, 4);
  for (std::size_t i = 0; i < picture.peaks.size(); ++i) {
    std::memcpy(output.data() + 16 + i * 8, &picture.peaks[i].low, 4);
    std::memcpy(output.data() + 20 + i * 8, &picture.peaks[i].high, 4);
  }
  return output.data();
}
}
