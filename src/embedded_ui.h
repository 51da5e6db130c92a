#pragma once
// The interface page, compiled into the executable at build time.

#include <span>
#include <string_view>

struct EmbeddedFile {
  std::string_view path;          // relative to ui/, with forward slashes
  std::string_view content_type;  // ready for a Content-Type header
  std::span<const unsigned char> bytes;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedFile> embedded_files();

// The file at `path` in `files` (sorted by path), or nullptr.
const EmbeddedFile* find_in(std::span<const EmbeddedFile> files, std::string_view path);

// The file at `path` (no leading slash), or nullptr.
const EmbeddedFile* find_embedded_file(std::string_view path);
