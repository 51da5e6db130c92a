#pragma once
// Saving a whole file so that readers only ever see the old contents or the
// new ones: the bytes go to a temporary file beside it, which is then renamed
// over the target.

#include <filesystem>
#include <string>
#include <string_view>

#include "vocabulary/result.h"

// `settings.json` -> `settings.json.tmp`.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// Creates missing folders, writes `bytes` to a freshly created temporary file
// and renames it over `target`. A link is followed: its target is replaced and
// the link kept. A folder, FIFO or device at `target` is refused
// (not_a_file_text) and left alone. On failure the target is as it was and
// no temporary file is left.
Status save_file(const std::filesystem::path& target, std::string_view bytes);

// "settings.json is not a regular file; changes are not saved."
std::string not_a_file_text(const std::filesystem::path& path);

// Copies the regular file at `path` (a link followed) to `copy`, replacing
// what is there. Answers false, copying nothing, when no regular file stands
// at `path`.
Result<bool> keep_copy_of(const std::filesystem::path& path, const std::filesystem::path& copy);
