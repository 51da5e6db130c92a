#pragma once
// A recipe's JSON form, the catalogue's own: a switch's `profile` or an
// original's `formula`, members by the designer's keys ("body.freq" is
// profile.body.freq, "ring.partials.1" the ring's second pitch).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "synth/recipe.h"
#include "vocabulary/result.h"

struct RecipeRead {
  synth::Recipe recipe;
  // What was mended, one line each: a number held to its range, a member
  // missing or of the wrong type (which took the fallback's value).
  std::vector<std::string> notes;
};

// The recipe in `entry`'s `profile` or `formula` object. A member missing or
// mistyped takes `fallback`'s value when it is of the same kind, else the
// catalogue's first sound of that kind; members it does not know are left
// out. Fails when `entry` has neither object.
Result<RecipeRead> recipe_from_json(const nlohmann::json& entry, const synth::Recipe& fallback);

// {"profile": {...}} or {"formula": {...}}: a click only with a level, a ring
// only with a level and a pitch.
nlohmann::json recipe_to_json(const synth::Recipe& recipe);

// The catalogue's first sound of `kind`: what a recipe with no usable
// starting sound starts from.
const synth::Sound& first_sound_of(synth::RecipeKind kind);

// The recipe of a built-in sound by id; empty for another id.
std::optional<synth::Recipe> built_in_recipe(std::string_view id);
