#pragma once
// The channel's framing: each message is a 4-byte little-endian length and
// that many bytes of JSON text, one object. The limits hold at the door: a
// length over FRAME_LIMIT is refused before anything of it is read, and a
// value nested deeper than JSON_DEPTH_LIMIT is refused by the parser; either
// ends the connection, since nothing after a bad frame can be trusted.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vocabulary/result.h"

inline constexpr std::size_t FRAME_LIMIT = std::size_t{16} << 20;
inline constexpr std::size_t FRAME_HEADER_BYTES = 4;

// The frame of one message: its length, then its text.
std::string encode_frame(std::string_view json_text);

// Takes bytes as they arrive and cuts them into messages.
struct FrameDecoder {
  std::vector<std::uint8_t> pending;  // the header or text of the frame being read
  std::size_t expected = 0;           // the text's length once the header is in
  bool header_read = false;
  bool failed = false;  // a bad frame was seen: nothing more is taken
};

// Feeds `bytes` and appends each whole message to `messages`: the object, or
// the one error that ends the stream (a length over the limit, text that is
// not JSON, nested too deep, or not an object). After an error nothing more
// is decoded.
void feed_frames(FrameDecoder& decoder, std::span<const std::uint8_t> bytes,
                 std::vector<Result<nlohmann::json>>& messages);

// True while part of a frame has arrived and the rest has not.
bool frame_in_progress(const FrameDecoder& decoder);
