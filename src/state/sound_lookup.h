#pragma once
// Any sound by id, built-in or the user's own, in the one form both take
// here: a name, the sound it started from and a recipe.

#include <optional>
#include <string>
#include <string_view>

#include "sounds/user_sounds.h"
#include "state/shared.h"

// A built-in sound is its own base.
std::optional<UserSound> find_any_sound(Shared& shared, std::string_view id);

// Built-in, the user's own, or an imported pack.
bool sound_exists(Shared& shared, std::string_view id);

// The name the studio shows; the id itself for an unknown sound.
std::string sound_display_name(Shared& shared, std::string_view id);
