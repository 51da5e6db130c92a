#pragma once
// A sound's recipe as numbers: one per control of the designer, in the order
// of the catalogue's `designer` tables, each held to its range. The user's own
// sounds are kept this way, and the page's module speaks the same numbers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synth/catalogue.h"
#include "synth/catalogue_types.h"

namespace synth {

enum class RecipeKind : unsigned char { switch_profile, formula };

struct Recipe {
  RecipeKind kind = RecipeKind::switch_profile;
  std::vector<double> numbers;  // one per limit of `kind`

  bool operator==(const Recipe&) const = default;
};

std::span<const Limit> recipe_limits(RecipeKind kind);

// Position of `key` among the limits of `kind`; empty for another key.
std::optional<std::size_t> limit_index(RecipeKind kind, std::string_view key);

// `value` held to the range of limit `index` of `kind`; a value that is not a
// number (NaN) takes the range's low end.
double clamp_to_limit(RecipeKind kind, std::size_t index, double value);

// The records a recipe stands for. A click is present when its level is
// above 0; a ring when its level and at least one of its pitches are.
Profile profile_of(const Recipe& recipe);
Formula formula_of(const Recipe& recipe);

// The numbers of a catalogue entry, each held to its range. A switch without
// a click or ring gives the designer's starting values for them at level 0.
Recipe recipe_of(const Sound& sound);

// A sound with its recipe of its own: a user's sound or a draft.
struct OwnedSound {
  std::string id;
  std::optional<Profile> profile;  // a switch; else `formula` is the recipe
  Formula formula;
};

OwnedSound owned_sound(std::string id, const Recipe& recipe);

// A catalogue entry that points into `owned`; valid while `owned` lives unmoved.
Sound sound_view(const OwnedSound& owned);

}  // namespace synth
