/*
 * Finds built-in resources by name; resource_bytes alone cannot tell a missing one from an empty
 * one.
 */
#include "embedded/resources.h"

const EmbeddedFile* find_resource(std::string_view name) { return find_in(embedded_resources(), name); }

std::span<const unsigned char> resource_bytes(std::string_view name) {
  const EmbeddedFile* file = find_resource(name);
  if (file == nullptr) return {};
  return file->bytes;
}
