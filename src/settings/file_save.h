#pragma once
// Saving a whole file so that readers only ever see the old contents or the
// new ones: the bytes go to a temporary file beside it, which is then renamed
// over the target.

#include <filesystem>
#include <string_view>

#include "result.h"

// `settings.json` -> `settings.json.tmp`.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// Creates missing folders, writes `bytes` to a freshly created temporary file
// and renames it over `target`. On failure the target is as it was.
Status save_file(const std::filesystem::path& target, std::string_view bytes);
