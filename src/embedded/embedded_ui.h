#pragma once
// The interface page, compiled into the window's executable at build time.

#include <span>
#include <string_view>

#include "embedded/embedded_file.h"

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// The file at `path` (no leading slash), or nullptr.
const EmbeddedFile* find_embedded_file(std::string_view path);
