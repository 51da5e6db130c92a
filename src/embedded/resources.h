#pragma once
// Files the native half carries besides the page, compiled in from resources/:
// the application icon, the tray image and the shell's page-side script.

#include <span>
#include <string_view>

#include "embedded/embedded_file.h"

std::span<const EmbeddedFile> embedded_resources();

// The resource named `name` (no leading slash), or nullptr.
const EmbeddedFile* find_resource(std::string_view name);

// Its bytes, or nothing when it is missing.
std::span<const unsigned char> resource_bytes(std::string_view name);
