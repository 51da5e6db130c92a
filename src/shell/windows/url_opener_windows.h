#pragma once
// Opens an address in the user's default browser through the shell.

#include <string_view>

#include "vocabulary/result.h"

// Success once the shell has handed the address to its handler; otherwise
// the OS text of why not. Shows no error dialog of its own.
Status open_url(std::string_view url);
