/*
 * Finds embedded files by exact path, as a record or just its bytes.
 */
#include "resources.h"

#include <algorithm>

const EmbeddedFile* find_resource(std::string_view name) {
  const auto files = embedded_resources();
  // The binary search works only while embedded_resources() is sorted by path in byte order.
  const auto it = std::lower_bound(files.begin(), files.end(), name,
                                   [](const EmbeddedFile& f, std::string_view n) { return f.path < n; });
  if (it == files.end() || it->path != name) return nullptr;
  return &*it;
}

std::span<const unsigned char> resource_bytes(std::string_view name) {
  const EmbeddedFile* file = find_resource(name);
  if (file == nullptr) return {};
  return file->bytes;
}
