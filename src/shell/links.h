#pragma once
// The two outside links the page may open.

#include <array>
#include <string_view>
#include <utility>

#include "shell/shell.h"
#include "vocabulary/config.h"
#include "vocabulary/result.h"

// Link targets to addresses, searched in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> LINKS = {{
    {"creator", config::creator_url},
    {"kofi", config::kofi_url},
}};

inline constexpr std::string_view UNKNOWN_LINK_TEXT = "Unknown link.";

// Opens the target's address in the default browser. Targets match as whole,
// case-sensitive text; anything else fails with "Unknown link.". The URL
// opener's own text is passed on.
Status open_link(Shell& shell, std::string_view target);
