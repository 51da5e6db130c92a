// Frames and messages as the channel reads them, whole and in pieces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/frame.h"
#include "channel/messages.h"

namespace {

// Runs `bytes` through one decoder in slices of `piece` bytes, the last slice shorter if need be,
// and gathers what comes out. The decoder outlives the slices, so a frame cut between two of them
// has to be carried over inside it.
std::vector<Result<nlohmann::json>> decode(const std::string& bytes, std::size_t piece = 0) {
  FrameDecoder decoder;
  std::vector<Result<nlohmann::json>> out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Zero stands for the whole input in one slice; left at zero, the loop would not advance. With
  // empty input the loop body does not run.
  if (piece == 0) piece = bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    feed_frames(decoder, std::span(data + at, std::min(piece, bytes.size() - at)), out);
  return out;
}

// The frame header on its own, low byte first: a length of 0x01020304 gives the bytes 04 03 02 01.
std::string header(std::uint32_t length) {
  return std::string{static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
                     static_cast<char>((length >> 16) & 0xff), static_cast<char>(length >> 24)};
}

TEST(ChannelFrames, MessagesComeOutTheSameWholeOrByteByByte) {
  const std::string two = encode_frame(std::string(R"({"id":1,"command":"get_state"})")) +
                          encode_frame(std::string(R"({"event":"quiet","payload":{"quiet":true}})"));
  // With four-byte headers, 1 and 3 cut inside the first header, while 7 brings its end together
  // with the first three bytes of the message.
  for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    const auto messages = decode(two, piece);
    ASSERT_EQ(messages.size(), 2u) << "pieces of " << piece;
    EXPECT_EQ((*messages[0])["command"], "get_state");
    EXPECT_EQ((*messages[1])["payload"]["quiet"], true);
  }
}

TEST(ChannelFrames, ABadFrameIsTheLastThingRead) {
  std::string deep;
  // Forty balanced arrays inside one object make 41 levels, so the depth is the one thing wrong
  // with that text.
  for (int i = 0; i < 40; ++i) deep += "[";
  for (int i = 0; i < 40; ++i) deep += "]";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const std::vector<Case> cases = {
      // Refused from its header alone: no 16 MiB is waited for.
      {"over the limit", header(static_cast<std::uint32_t>(FRAME_LIMIT + 1)), "larger than 16 MiB"},
      {"not JSON", encode_frame(std::string("{nope")), "not JSON"},
      {"empty", encode_frame(std::string("")), "not JSON"},
      {"too deep", encode_frame(R"({"a":)" + deep + "}"), "nested deeper than 32 levels"},
      {"not an object", encode_frame(std::string("[1,2]")), "not a JSON object"},
  };
  for (const Case& c : cases) {
    // A good frame follows each bad one. A decoder that carried on after the error would yield two
    // messages here instead of one.
    const auto messages = decode(c.bytes + encode_frame(std::string(R"({"id":2,"command":"x"})")));
    ASSERT_EQ(messages.size(), 1u) << c.name;
    ASSERT_FALSE(messages[0]) << c.name;
    EXPECT_NE(messages[0].error.find(c.error), std::string::npos) << c.name << ": " << messages[0].error;
  }
}

TEST(ChannelFrames, AFrameAtTheLimitIsTaken) {
  // The text around the padding takes 8 + 2 = 10 characters, so the whole comes to FRAME_LIMIT
  // exactly; one byte more is the first case of the test above.
  std::string text = R"({"pad":")" + std::string(FRAME_LIMIT - 10, 'x') + R"("})";
  ASSERT_EQ(text.size(), FRAME_LIMIT);
  const auto messages = decode(encode_frame(text), 1 << 20);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0]);
}

TEST(ChannelMessages, EachFormReadsBackAndAnythingElseIsRefused) {
  // The parse throws on malformed text, so each case below must be valid JSON, and a refusal then
  // comes from read_channel_message itself.
  const auto read = [](const std::string& text) { return read_channel_message(nlohmann::json::parse(text)); };
  auto request = read(request_text(7, "set_settings", {{"patch", {{"volume", 0.5}}}}));
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<ChannelRequest>(*request).args["patch"]["volume"], 0.5);
  // The result is carried as JSON text and compared as text, so its spelling counts and not just
  // its value.
  auto result = read(answer_text(7, Result<std::string>::ok(R"({"a":1})")));
  ASSERT_TRUE(result);
  EXPECT_EQ(*std::get<ChannelAnswer>(*result).answer, R"({"a":1})");
  auto error = read(answer_text(8, Result<std::string>::fail("no \"way\"")));
  ASSERT_TRUE(error);
  EXPECT_EQ(std::get<ChannelAnswer>(*error).answer.error, "no \"way\"");
  auto event = read(event_text("settings", R"({"volume":1})"));
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<ChannelEvent>(*event).payload, R"({"volume":1})");
  auto control = read(control_text("show"));
  ASSERT_TRUE(control);
  EXPECT_EQ(std::get<ChannelControl>(*control).control, "show");

  // In turn: no id, a negative id, a command that is no string, args that are an array, an error
  // that is no string, an id with nothing beside it, an event and a control that are no strings.
  for (const char* bad : {R"({"command":"get_state"})", R"({"id":-1,"command":"x"})", R"({"id":1,"command":3})",
                          R"({"id":1,"command":"x","args":[]})", R"({"id":1,"error":5})", R"({"id":1})",
                          R"({"event":1})", R"({"control":null})"})
    EXPECT_FALSE(read(bad)) << bad;
}

}  // namespace
