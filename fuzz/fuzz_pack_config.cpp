// config.json's parser: any bytes either refuse with one line or give entries
// that are each a null, a range that starts at or after 0 and has a length, a
// file name, or a problem.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "packs/pack_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<PackConfig> config = parse_pack_config(text);
  if (!config) {
    if (config.error.empty() || config.error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (config->type == PackDefineType::single && config->sound.empty()) std::abort();
  for (const PackDefine& define : config->defines) {
    if (define.number < 0) std::abort();
    if (!define.problem.empty() && !std::holds_alternative<std::monostate>(define.sound)) std::abort();
    if (const auto* range = std::get_if<PackRange>(&define.sound)) {
      if (config->type != PackDefineType::single) std::abort();
      if (!(range->start_ms >= 0) || !(range->length_ms > 0) || !std::isfinite(range->start_ms + range->length_ms))
        std::abort();
    }
    if (const auto* file = std::get_if<std::string>(&define.sound))
      if (config->type != PackDefineType::multi || file->empty()) std::abort();
  }
  return 0;
}
