#pragma once
// File and environment operations, one implementation per OS.
// Failures read as the OS message followed by " (os error N)".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vocabulary/result.h"

// Creates the folder and every missing parent.
Status create_folders(const std::filesystem::path& folder);

// Creates the file, which must not exist yet, and writes all of `bytes`: a
// short write is continued, an interrupted one retried, one that makes no
// progress fails with "failed to write whole buffer". Anything already at the
// path, a link included, makes it fail: nothing is ever written through it.
// A write that fails after the file was created removes it again.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Reads a regular file (a link to one is followed) of at most `limit` bytes.
// A folder, FIFO, device or larger file fails without waiting on anything.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit);

// Renames `from` over `to`, replacing it atomically.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// What stands at a path once links are followed to their end.
enum class FileKind { missing, regular, other };  // other: a folder, FIFO, device or socket
struct FoundFile {
  FileKind kind = FileKind::missing;
  // Where the links lead: the path itself when it is no link; with a link
  // whose target is missing (Linux), that target, which a save then creates.
  std::filesystem::path path;
};
// Looks without opening anything, so a FIFO or device is never waited on.
Result<FoundFile> find_file(const std::filesystem::path& path);

// Copies the regular file at `from` (a link followed) to a new file at `to`,
// replacing what is there (a link there is replaced, never written through).
// On failure nothing is left at `to`.
Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// The value of an environment variable, if it is set (even to nothing).
std::optional<std::filesystem::path> environment_path(const char* name);

// The per-user folder programs keep their settings in: RoamingAppData on
// Windows, $XDG_CONFIG_HOME (default ~/.config) on Linux.
Result<std::filesystem::path> user_config_root();

// The OS's text for an error code, with " (os error N)".
std::string os_error_text(int code);
