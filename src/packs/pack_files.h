#pragma once
// A sound pack's files and their bytes, gathered from a folder, a zip, a
// config.json's folder or the files the page uploads, within limits that keep
// a zip bomb or a stray folder from filling memory, and with every name kept
// inside the pack.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/result.h"

inline constexpr std::size_t PACK_ENTRY_LIMIT = 5000;
inline constexpr std::uint64_t PACK_FILE_LIMIT = std::uint64_t{64} << 20;
inline constexpr std::uint64_t PACK_TOTAL_LIMIT = std::uint64_t{256} << 20;

struct PackFiles {
  std::string source_name;                                 // the folder's or zip's name, for a pack that gives none
  std::map<std::string, std::vector<std::uint8_t>> files;  // by '/'-separated name inside the pack
  std::uint64_t total_bytes = 0;
};

// A name from a zip, an upload or a config.json as a name inside the pack:
// '/'-separated, without "." or empty parts; a refusal for names that lead
// out of it ("..", absolute, a drive letter, through backslashes too).
Result<std::string> pack_file_name(std::string_view name);

Result<PackFiles> read_pack_folder(const std::filesystem::path& folder);
Result<PackFiles> read_pack_zip(const std::filesystem::path& zip);
Result<PackFiles> read_pack_zip_bytes(std::span<const std::uint8_t> bytes, std::string source_name);
// A folder, a .zip, or a config.json (its folder).
Result<PackFiles> read_pack_path(const std::filesystem::path& path);

// Appends bytes to the named file (uploads come in chunks, in order).
Status add_uploaded_file(PackFiles& files, std::string_view name, std::span<const std::uint8_t> bytes);
// The uploaded files as a pack: a lone .zip is opened, anything else is the pack's files.
Result<PackFiles> open_uploaded_pack(PackFiles uploaded);

// The pack's config.json among the files ("config.json" or "folder/config.json"):
// the one at the top, or else the one shallowest; the rest of the pack is beside it.
Result<std::string> pack_config_name(const PackFiles& files);
