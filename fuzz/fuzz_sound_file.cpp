// The share file's parser: any bytes either refuse with one line or give a
// sound whose recipe is within range, and that sound written out reads back
// as the same sound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sounds/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<UserSound> read = parse_sound_file(text);
  if (!read) {
    if (read.error.empty() || read.error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const auto limits = synth::recipe_limits(read->recipe.kind);
  if (read->recipe.numbers.size() != limits.size()) std::abort();
  for (std::size_t i = 0; i < limits.size(); ++i)
    if (!(read->recipe.numbers[i] >= limits[i].min && read->recipe.numbers[i] <= limits[i].max)) std::abort();
  const Result<UserSound> again = parse_sound_file(sound_file_text(*read));
  if (!again || again->name != read->name || again->base != read->base || again->recipe.kind != read->recipe.kind)
    std::abort();
  const bool same = read->recipe.kind == synth::RecipeKind::formula
                        ? synth::formula_of(again->recipe) == synth::formula_of(read->recipe)
                        : synth::profile_of(again->recipe) == synth::profile_of(read->recipe);
  if (!same) std::abort();
  return 0;
}
