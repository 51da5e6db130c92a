// The channel's door: any bytes, cut at any points, decode to the same
// messages as when they arrive whole, and nothing crashes on the way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "channel/frame.h"
#include "channel/messages.h"

namespace {

std::vector<std::string> decode(std::span<const std::uint8_t> bytes, std::size_t piece) {
  FrameDecoder decoder;
  std::vector<Result<nlohmann::json>> frames;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    feed_frames(decoder, bytes.subspan(at, std::min(piece, bytes.size() - at)), frames);
  std::vector<std::string> out;
  for (const auto& frame : frames) {
    if (!frame) {
      out.push_back("error: " + frame.error);
      continue;
    }
    const auto message = read_channel_message(*frame);
    out.push_back(message ? frame->dump() : "refused: " + message.error);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest arrives.
  const std::size_t piece = std::size_t{data[0]} % 17 + 1;
  const auto bytes = std::span(data + 1, size - 1);
  if (decode(bytes, bytes.size() + 1) != decode(bytes, piece)) std::abort();
  return 0;
}
