/*
 * Converts between JSON text and length-prefixed frames. The decoder alternates between two
 * states, collecting a header and collecting a text, and keeps its partial bytes between calls, so
 * frames may be split or joined in any way as they arrive. The first bad frame sets a lasting
 * failed state.
 */
#include "channel/frame.h"

#include <algorithm>

#include "vocabulary/json_depth.h"

namespace {

// Lowest byte first: 10 01 00 00 in hex is 16 + 256 = 272. Widening before the shift keeps a high
// top byte out of an int's sign bit.
std::size_t read_length(const std::vector<std::uint8_t>& header) {
  return std::size_t{header[0]} | std::size_t{header[1]} << 8 | std::size_t{header[2]} << 16 |
         std::size_t{header[3]} << 24;
}

Result<nlohmann::json> decode_text(std::span<const std::uint8_t> text) {
  auto value = parse_json_within_depth(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!value && value.error == JSON_TOO_DEEP_TEXT) return Result<nlohmann::json>::fail("a message is " + value.error);
  if (!value) return Result<nlohmann::json>::fail("a message is not JSON: " + value.error);
  if (!value->is_object()) return Result<nlohmann::json>::fail("a message is not a JSON object");
  return value;
}

}  // namespace

std::string encode_frame(std::string_view json_text) {
  const auto length = static_cast<std::uint32_t>(json_text.size());
  std::string frame;
  frame.reserve(FRAME_HEADER_BYTES + json_text.size());
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
  frame.append(json_text);
  return frame;
}

void feed_frames(FrameDecoder& decoder, std::span<const std::uint8_t> bytes,
                 std::vector<Result<nlohmann::json>>& messages) {
  while (!bytes.empty() && !decoder.failed) {
    const std::size_t wanted = decoder.header_read ? decoder.expected : FRAME_HEADER_BYTES;
    // Takes no more than the current part lacks. With 3 header bytes pending and 10 arriving, it
    // takes 1 and leaves 9 for the text.
    const std::size_t take = std::min(wanted - decoder.pending.size(), bytes.size());
    decoder.pending.insert(decoder.pending.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (decoder.pending.size() < wanted) return;
    if (!decoder.header_read) {
      decoder.expected = read_length(decoder.pending);
      decoder.pending.clear();
      if (decoder.expected > FRAME_LIMIT) {
        decoder.failed = true;
        messages.push_back(Result<nlohmann::json>::fail("a message is larger than 16 MiB"));
        return;
      }
      decoder.header_read = true;
      // Reserves at most 64 KiB on the strength of the header alone; beyond that the buffer grows
      // only as bytes really arrive.
      decoder.pending.reserve(std::min(decoder.expected, std::size_t{64} << 10));
      // A zero length has no bytes to wait for, so it goes straight on to be decoded as an empty
      // text.
      if (decoder.expected > 0) continue;
    }
    messages.push_back(decode_text(decoder.pending));
    decoder.failed = !messages.back();
    decoder.pending.clear();
    // Asks for the memory of a large message back, as the decoder lasts as long as its connection.
    decoder.pending.shrink_to_fit();
    decoder.header_read = false;
    decoder.expected = 0;
  }
}

bool frame_in_progress(const FrameDecoder& decoder) { return decoder.header_read || !decoder.pending.empty(); }
