/*
 * Converts sounds to and from a flat list of numbers, whose order and ranges come from the limits
 * table of the recipe's kind. recipe_of flattens a sound and clamps each value; profile_of and
 * formula_of look the numbers up by key and rebuild the structs. owned_sound stores that result,
 * and sound_view lends it out as a Sound for rendering.
 */
#include "synth/recipe.h"

#include <cmath>

namespace synth {

namespace {

// What a switch without a click or a ring starts from in the designer: the
// level at 0, the rest where a typical clicky switch or plate has it.
constexpr double QUIET_CLICK_FREQ = 3600;
constexpr double QUIET_CLICK_RELEASE = 0.5;
constexpr double QUIET_RING_DECAY = 0.02;

// Writes numbers by key into a list it only refers to. The list must already hold one entry per
// limit, because set indexes it directly; an unknown key is ignored.
struct Numbers {
  RecipeKind kind;
  std::vector<double>& values;

  void set(std::string_view key, double value) {
    if (const auto index = limit_index(kind, key)) values[*index] = clamp_to_limit(kind, *index, value);
  }
};

double get(const Recipe& recipe, std::string_view key) {
  const auto index = limit_index(recipe.kind, key);
  // An unknown key, or a list shorter than its table, reads as 0.
  if (!index || *index >= recipe.numbers.size()) return 0;
  return recipe.numbers[*index];
}

}  // namespace

std::span<const Limit> recipe_limits(RecipeKind kind) {
  if (kind == RecipeKind::formula) return catalogue_data::FORMULA_LIMITS;
  return catalogue_data::SWITCH_LIMITS;
}

std::optional<std::size_t> limit_index(RecipeKind kind, std::string_view key) {
  const std::span<const Limit> limits = recipe_limits(kind);
  for (std::size_t i = 0; i < limits.size(); ++i)
    if (limits[i].key == key) return i;
  return std::nullopt;
}

double clamp_to_limit(RecipeKind kind, std::size_t index, double value) {
  const Limit& limit = recipe_limits(kind)[index];
  // NaN compares false with both bounds, so without its own test it would pass through unchanged.
  if (std::isnan(value) || value < limit.min) return limit.min;
  return value > limit.max ? limit.max : value;
}

Profile profile_of(const Recipe& r) {
  Profile p{};
  p.tick = {get(r, "tick.freq"), get(r, "tick.q"), get(r, "tick.decay"), get(r, "tick.gain")};
  p.body = {get(r, "body.freq"),
            get(r, "body.drop"),
            get(r, "body.decay"),
            get(r, "body.gain"),
            get(r, "body.wave") >= 0.5 ? Wave::triangle : Wave::sine,
            get(r, "body.noise"),
            get(r, "body.noiseFreq")};
  p.bottom = {get(r, "bottom.delay"), get(r, "bottom.freq"), get(r, "bottom.gain")};
  // Gain decides whether there is a click: at 0 the default stays, with present false, and the
  // other click numbers are dropped.
  if (const double gain = get(r, "click.gain"); gain > 0)
    p.click = {true, get(r, "click.freq"), gain, get(r, "click.release")};
  if (const double gain = get(r, "ring.gain"); gain > 0) {
    Ring ring;
    // Frequencies above 0 are packed to the front, so partials of 0 and 500 give a partial_count
    // of 1 with 500 in partials[0].
    for (const char* key : {"ring.partials.0", "ring.partials.1"})
      if (const double freq = get(r, key); freq > 0) ring.partials[ring.partial_count++] = freq;
    ring.decay = get(r, "ring.decay");
    ring.gain = gain;
    // With no usable partial the ring stays at its default, whatever its gain.
    if (ring.partial_count > 0) p.ring = ring;
  }
  p.up = get(r, "up");
  p.loudness = get(r, "loudness");
  return p;
}

Formula formula_of(const Recipe& r) {
  Formula f;
  f.freq = get(r, "freq");
  f.duration = get(r, "duration");
  f.tone_decay = get(r, "toneDecay");
  f.noise_decay = get(r, "noiseDecay");
  // Flags travel as numbers, 0 or 1, so 0.5 is the dividing line: 0.7 reads as true.
  f.partial = get(r, "partial") >= 0.5;
  f.chirp = get(r, "chirp") >= 0.5;
  return f;
}

Recipe recipe_of(const Sound& sound) {
  Recipe recipe;
  recipe.kind = sound.profile != nullptr ? RecipeKind::switch_profile : RecipeKind::formula;
  recipe.numbers.assign(recipe_limits(recipe.kind).size(), 0);
  // Clamping 0 starts each entry at the in-range value nearest to it; a range of 20 to 8000 would
  // start at 20.
  for (std::size_t i = 0; i < recipe.numbers.size(); ++i) recipe.numbers[i] = clamp_to_limit(recipe.kind, i, 0);
  Numbers n{recipe.kind, recipe.numbers};
  if (sound.profile == nullptr) {
    const Formula& f = sound.formula;
    n.set("freq", f.freq);
    n.set("duration", f.duration);
    n.set("toneDecay", f.tone_decay);
    n.set("noiseDecay", f.noise_decay);
    n.set("partial", f.partial ? 1 : 0);
    n.set("chirp", f.chirp ? 1 : 0);
    return recipe;
  }
  const Profile& p = *sound.profile;
  n.set("tick.freq", p.tick.freq);
  n.set("tick.q", p.tick.q);
  n.set("tick.decay", p.tick.decay);
  n.set("tick.gain", p.tick.gain);
  n.set("body.freq", p.body.freq);
  n.set("body.drop", p.body.drop);
  n.set("body.decay", p.body.decay);
  n.set("body.gain", p.body.gain);
  n.set("body.wave", p.body.wave == Wave::triangle ? 1 : 0);
  n.set("body.noise", p.body.noise);
  n.set("body.noiseFreq", p.body.noise_freq);
  n.set("bottom.delay", p.bottom.delay);
  n.set("bottom.freq", p.bottom.freq);
  n.set("bottom.gain", p.bottom.gain);
  // An absent click is written as gain 0, which profile_of reads back as no click where the limits
  // allow 0. Its frequency and release still get usable values, so raising the gain alone is
  // enough to hear one.
  n.set("click.gain", p.click.present ? p.click.gain : 0);
  n.set("click.freq", p.click.present ? p.click.freq : QUIET_CLICK_FREQ);
  n.set("click.release", p.click.present ? p.click.release : QUIET_CLICK_RELEASE);
  n.set("ring.gain", p.ring.partial_count > 0 ? p.ring.gain : 0);
  n.set("ring.partials.0", p.ring.partial_count > 0 ? p.ring.partials[0] : 0);
  // The second partial counts only when partial_count is 2; 0 marks it as unused for profile_of.
  n.set("ring.partials.1", p.ring.partial_count > 1 ? p.ring.partials[1] : 0);
  n.set("ring.decay", p.ring.partial_count > 0 ? p.ring.decay : QUIET_RING_DECAY);
  n.set("up", p.up);
  n.set("loudness", p.loudness);
  return recipe;
}

OwnedSound owned_sound(std::string id, const Recipe& recipe) {
  OwnedSound owned;
  owned.id = std::move(id);
  if (recipe.kind == RecipeKind::switch_profile)
    owned.profile = profile_of(recipe);
  else
    owned.formula = formula_of(recipe);
  return owned;
}

// The id and profile in the result point into owned, while the formula is copied. The owner must
// therefore outlive the view and must not be moved or changed while it is in use.
Sound sound_view(const OwnedSound& owned) {
  return Sound{owned.id, owned.profile ? &*owned.profile : nullptr, owned.formula};
}

}  // namespace synth
