#pragma once
// File and environment operations, one implementation per OS.
// Failures read as the OS message followed by " (os error N)".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

// Creates the folder and every missing parent.
Status create_folders(const std::filesystem::path& folder);

// Creates or truncates the file and writes all of `bytes`: a short write is
// continued, an interrupted one retried, one that makes no progress fails
// with "failed to write whole buffer".
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing it atomically.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The value of an environment variable, if it is set (even to nothing).
std::optional<std::filesystem::path> environment_path(const char* name);

// The per-user folder programs keep their settings in: RoamingAppData on
// Windows, $XDG_CONFIG_HOME (default ~/.config) on Linux.
Result<std::filesystem::path> user_config_root();

// The OS's text for an error code, with " (os error N)".
std::string os_error_text(int code);
