#pragma once
// The resident's commands of imported sound packs: removing one (the page)
// and hearing that one was stored (the window or the command line, which
// decode and store packs themselves). After each change the page gets
// `packs` with the whole list and the tray's sound menu is built again. Main
// thread only.

#include <optional>
#include <string>

#include "shell/shell.h"
#include "state/shared.h"
#include "vocabulary/page_calls.h"

// The answer of a pack command, or nothing when `call` is another command.
std::optional<CommandAnswer> handle_pack_command(Shell& shell, Shared& shared, const CommandCall& call);

// The list as get_state and the `packs` event carry it.
std::string packs_text(Shared& shared);
