#pragma once
// The commands of the user's own sounds and the designer: saving, deleting,
// importing and sharing sounds, the draft being tried and a sound's picture.
// After each change the page gets `user-sounds` with the whole list and the
// tray's sound menu is built again.

#include <optional>

#include "shell/shell.h"
#include "state/shared.h"
#include "vocabulary/page_calls.h"

// The answer of a sound command, or nothing when `call` is another command.
std::optional<CommandAnswer> handle_sound_command(Shell& shell, Shared& shared, const CommandCall& call);

// The list as get_state and the `user-sounds` event carry it.
std::string user_sounds_text(Shared& shared);

// Adds a sound from a share file's text, tells the page and the tray and has
// it rendered.
Result<UserSound> import_sound_text(Shell& shell, Shared& shared, std::string_view text);
