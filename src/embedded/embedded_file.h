#pragma once
// A file compiled into the executable at build time.

#include <span>
#include <string_view>

struct EmbeddedFile {
  std::string_view path;          // relative to its folder, with forward slashes
  std::string_view content_type;  // ready for a Content-Type header
  std::span<const unsigned char> bytes;
};

// The file at `path` in `files` (sorted by path), or nullptr.
const EmbeddedFile* find_in(std::span<const EmbeddedFile> files, std::string_view path);
