/*
 * Finds a compiled-in file by binary search.
 */
#include "embedded/embedded_file.h"

#include <algorithm>

const EmbeddedFile* find_in(std::span<const EmbeddedFile> files, std::string_view path) {
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // The search can stop at a neighbour, so the path is compared again.
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}
