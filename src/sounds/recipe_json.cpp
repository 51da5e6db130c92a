/*
 * Converts sound recipes between a flat list of numbers and nested JSON. Reading walks the limits
 * of the recipe's kind: the key of limit i gives the path in the JSON, and i is also the position
 * in the recipe's numbers. An entry that is no object or holds no recipe fails; a bad or missing
 * member is filled in, mostly with a note for the caller. Writing leaves out absent parts and
 * unset flags, which reading turns back into zeros.
 */
#include "sounds/recipe_json.h"

#include <charconv>
#include <cmath>

using nlohmann::json;

namespace {

const char* member_name(synth::RecipeKind kind) { return kind == synth::RecipeKind::formula ? "formula" : "profile"; }

// "body.freq" -> /body/freq, "ring.partials.1" -> /ring/partials/1.
json::json_pointer pointer_of(std::string_view key) {
  std::string path = "/";
  for (const char c : key) path += c == '.' ? '/' : c;
  return json::json_pointer(path);
}

bool is_choice(std::string_view key) { return key == "body.wave"; }
bool is_flag(std::string_view key) { return key == "partial" || key == "chirp"; }

// The number a member stands for, or nothing when it has the wrong type.
std::optional<double> number_of(std::string_view key, const json& value) {
  // Choices and flags are stored as numbers too: sine is 0, triangle 1, false 0 and true 1. A JSON
  // 1 given for a flag is refused, as is a wave by any other name.
  if (is_choice(key)) {
    if (value == "sine") return 0.0;
    if (value == "triangle") return 1.0;
    return std::nullopt;
  }
  if (is_flag(key)) return value.is_boolean() ? std::optional<double>(value.get<bool>() ? 1 : 0) : std::nullopt;
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::string shown(double value) {
  // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
  // so the buffer cannot run out.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

const synth::Sound& first_sound_of(synth::RecipeKind kind) {
  // A sound with a profile counts as switch_profile, one without as formula. The catalogue must
  // not be empty, since its first entry is the last resort.
  for (const synth::Sound& sound : synth::catalogue())
    if ((sound.profile != nullptr) == (kind == synth::RecipeKind::switch_profile)) return sound;
  return synth::catalogue()[0];
}

std::optional<synth::Recipe> built_in_recipe(std::string_view id) {
  const auto position = synth::sound_position(id);
  if (!position) return std::nullopt;
  return synth::recipe_of(synth::catalogue()[*position]);
}

Result<RecipeRead> recipe_from_json(const json& entry, const synth::Recipe& fallback) {
  if (!entry.is_object()) return Result<RecipeRead>::fail("it is not a JSON object");
  synth::RecipeKind kind;
  // If both members are objects, the profile wins; a profile of another type is passed over and
  // the formula is tried.
  if (const auto it = entry.find("profile"); it != entry.end() && it->is_object())
    kind = synth::RecipeKind::switch_profile;
  else if (const auto found = entry.find("formula"); found != entry.end() && found->is_object())
    kind = synth::RecipeKind::formula;
  else
    return Result<RecipeRead>::fail("it has no recipe (a \"profile\" or \"formula\" object)");

  synth::Recipe base = fallback;
  // The fallback serves only if it has the same kind and one number per limit. Otherwise
  // numbers[i] would mean something else or lie outside the list.
  if (base.kind != kind || base.numbers.size() != synth::recipe_limits(kind).size())
    base = synth::recipe_of(first_sound_of(kind));

  RecipeRead read{{kind, base.numbers}, {}};
  const json& object = entry.at(member_name(kind));
  const auto limits = synth::recipe_limits(kind);
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const std::string_view key = limits[i].key;
    const json::json_pointer at = pointer_of(key);
    if (!object.contains(at)) {
      // A click or ring left out is one at level 0, a second ring pitch left
      // out is none, and a flag left out is off; the rest is a gap.
      const std::string_view part = key.substr(0, key.find('.'));
      // Without a "click" object, click.gain becomes 0 and the other click keys silently keep the
      // base value. With the object there but its freq missing, the base value stays and a note is
      // added.
      const bool whole_part_absent =
          key.find('.') != std::string_view::npos && !object.contains(part) && (part == "click" || part == "ring");
      if (key.ends_with(".gain") && whole_part_absent)
        read.recipe.numbers[i] = 0;
      else if (key.starts_with("ring.partials") || is_flag(key))
        read.recipe.numbers[i] = 0;
      else if (!whole_part_absent)
        read.notes.push_back(std::string(key) + " was missing; took the starting sound's value");
      continue;
    }
    const auto number = number_of(key, object.at(at));
    if (!number) {
      read.notes.push_back(std::string(key) + " was not " +
                           (is_choice(key) ? "\"sine\" or \"triangle\""
                            : is_flag(key) ? "true or false"
                                           : "a number") +
                           "; took the starting sound's value");
      continue;
    }
    const double held = synth::clamp_to_limit(kind, i, *number);
    // Only a changed value is noted: with an upper limit of 500, 900 is stored as 500 and the note
    // shows both.
    if (held != *number)
      read.notes.push_back(std::string(key) + " " + shown(*number) + " was out of range; held to " + shown(held));
    read.recipe.numbers[i] = held;
  }
  return Result<RecipeRead>::ok(std::move(read));
}

json recipe_to_json(const synth::Recipe& recipe) {
  if (recipe.kind == synth::RecipeKind::formula) {
    const synth::Formula f = synth::formula_of(recipe);
    json formula = {
        {"freq", f.freq}, {"duration", f.duration}, {"toneDecay", f.tone_decay}, {"noiseDecay", f.noise_decay}};
    if (f.partial) formula["partial"] = true;
    if (f.chirp) formula["chirp"] = true;
    return {{"formula", std::move(formula)}};
  }
  const synth::Profile p = synth::profile_of(recipe);
  // Member names must match the keys in the recipe limits, or recipe_from_json would take them as
  // missing.
  json profile = {
      {"tick", {{"freq", p.tick.freq}, {"q", p.tick.q}, {"decay", p.tick.decay}, {"gain", p.tick.gain}}},
      {"body",
       {{"freq", p.body.freq},
        {"drop", p.body.drop},
        {"decay", p.body.decay},
        {"gain", p.body.gain},
        {"wave", p.body.wave == synth::Wave::triangle ? "triangle" : "sine"},
        {"noise", p.body.noise},
        {"noiseFreq", p.body.noise_freq}}},
      {"bottom", {{"delay", p.bottom.delay}, {"freq", p.bottom.freq}, {"gain", p.bottom.gain}}},
      {"up", p.up},
      {"loudness", p.loudness},
  };
  if (p.click.present)
    profile["click"] = {{"freq", p.click.freq}, {"gain", p.click.gain}, {"release", p.click.release}};
  if (p.ring.partial_count > 0) {
    json partials = json::array();
    // Only the pitches in use are written. A ring with one partial gives a one-element array, and
    // reading sets ring.partials.1 back to 0.
    for (int i = 0; i < p.ring.partial_count; ++i) partials.push_back(p.ring.partials[i]);
    profile["ring"] = {{"partials", std::move(partials)}, {"decay", p.ring.decay}, {"gain", p.ring.gain}};
  }
  return {{"profile", std::move(profile)}};
}
