// The zip reader: any bytes either refuse with one line or give files within
// the limits, each named inside the pack; and a pack made of those files
// either imports or refuses with one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "packs/pack_files.h"
#include "packs/pack_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Result<PackFiles> files = read_pack_zip_bytes(std::span(data, size), "fuzz");
  if (!files) {
    if (files.error.empty() || files.error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (files->files.size() > PACK_ENTRY_LIMIT || files->total_bytes > PACK_TOTAL_LIMIT) std::abort();
  std::uint64_t total = 0;
  for (const auto& [name, bytes] : files->files) {
    const Result<std::string> inside = pack_file_name(name);
    if (!inside || *inside != name || bytes.size() > PACK_FILE_LIMIT) std::abort();
    total += bytes.size();
  }
  if (total != files->total_bytes) std::abort();
  const Result<Pack> pack = import_pack(*files, 48000, nullptr);
  if (!pack && (pack.error.empty() || pack.error.find('\n') != std::string::npos)) std::abort();
  if (pack && (pack->keys.empty() || !pack->fallback.press)) std::abort();
  return 0;
}
