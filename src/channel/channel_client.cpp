/*
 * Shares one stream between overlapping calls. call_resident enters an id in the waiting map,
 * writes its frame and sleeps; a detached reader thread decodes what arrives, puts each answer in
 * the slot with its id and wakes the sleepers, and hands events and controls straight to the
 * handlers. The caller and the reader both finish the connection through end, which wakes the
 * waiting calls. The map, the id counter and the closed state share one lock; writes have their
 * own, so a slow write does not keep the reader from delivering answers.
 */
#include "channel/channel_client.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "channel/frame.h"
#include "platform/local_channel.h"
#include "platform/thread_name.h"

struct ChannelClient {
  std::shared_ptr<ChannelStream> stream;
  ChannelClientHandlers handlers;
  std::mutex write_lock;  // one frame at a time
  std::mutex lock;        // guards the members below
  std::condition_variable answered;
  // An empty optional is a call still waiting; call_resident adds and erases the entries, the
  // reader only fills them.
  std::map<std::uint64_t, std::optional<Result<std::string>>> waiting;  // by request id
  std::uint64_t next_id = 1;
  bool closed = false;
  std::string why;
};

namespace {

constexpr std::chrono::milliseconds WRITE_TIMEOUT{10'000};

// Only the first call has an effect, so the first reason is the one kept. Waiting calls wake
// because closed is part of their wait condition.
void end(ChannelClient& client, const std::string& why) {
  {
    std::lock_guard guard(client.lock);
    if (client.closed) return;
    client.closed = true;
    client.why = why;
  }
  client.answered.notify_all();
  close_stream(*client.stream);
}

// False when the message breaks the channel's rules.
bool take_message(ChannelClient& client, const nlohmann::json& frame, std::string& why) {
  auto message = read_channel_message(frame);
  if (!message) {
    why = message.error;
    return false;
  }
  if (auto* answer = std::get_if<ChannelAnswer>(&*message)) {
    {
      std::lock_guard guard(client.lock);
      const auto found = client.waiting.find(answer->id);
      if (found == client.waiting.end()) return true;  // its caller stopped waiting
      found->second = std::move(answer->answer);
    }
    client.answered.notify_all();
  } else if (auto* event = std::get_if<ChannelEvent>(&*message)) {
    // Handlers run here with no lock held. One that waited in call_resident would block the very
    // thread that has to read its answer.
    if (client.handlers.event) client.handlers.event(std::move(*event));
  } else if (auto* control = std::get_if<ChannelControl>(&*message)) {
    if (client.handlers.control) client.handlers.control(std::move(*control));
  } else {
    why = "the resident sent a request";
    return false;
  }
  return true;
}

void read_loop(std::shared_ptr<ChannelClient> client) {
  name_this_thread("channel-client");
  FrameDecoder decoder;
  std::vector<std::uint8_t> buffer(64 << 10);
  std::vector<Result<nlohmann::json>> frames;
  std::string why;
  for (;;) {
    auto count = read_from_stream(*client->stream, buffer, std::nullopt);
    if (!count || *count == 0) {
      why = count ? "the resident closed the channel" : count.error;
      break;
    }
    frames.clear();
    feed_frames(decoder, std::span(buffer).first(*count), frames);
    bool keep = true;
    // One read may complete several frames or none; the decoder keeps an unfinished one for the
    // next read.
    for (const auto& frame : frames) {
      if (!frame) why = frame.error;
      if (!(keep = frame && take_message(*client, *frame, why))) break;
    }
    if (!keep) break;
  }
  // If close_channel_client got there first, the reason recorded then replaces whatever the
  // broken-off read reported.
  bool already_closed = false;
  {
    std::lock_guard guard(client->lock);
    already_closed = client->closed;
    if (already_closed) why = client->why;
  }
  end(*client, why);
  if (client->handlers.closed) client->handlers.closed(why);
}

}  // namespace

Result<std::shared_ptr<ChannelClient>> connect_channel_client(std::string_view name, ChannelClientHandlers handlers) {
  using Outcome = Result<std::shared_ptr<ChannelClient>>;
  auto stream = connect_to_channel(name);
  if (!stream) return Outcome::fail(stream.error);
  auto client = std::make_shared<ChannelClient>();
  client->stream = std::move(*stream);
  client->handlers = std::move(handlers);
  try {
    // The thread holds its own reference, so the client stays alive while it reads even if the
    // caller lets go.
    std::thread(read_loop, client).detach();
  } catch (const std::system_error& error) {
    return Outcome::fail(std::string("could not start the channel's thread: ") + error.what());
  }
  return Outcome::ok(std::move(client));
}

Result<std::string> call_resident(ChannelClient& client, std::string_view command, const nlohmann::json& args,
                                  std::chrono::milliseconds timeout) {
  using Outcome = Result<std::string>;
  std::uint64_t id = 0;
  {
    std::lock_guard guard(client.lock);
    if (client.closed) return Outcome::fail("Plinkmoor is not running any more (" + client.why + ")");
    id = client.next_id++;
    // The slot must exist before the frame is written, or a quick answer would find no entry and
    // be dropped.
    client.waiting.emplace(id, std::nullopt);
  }
  const std::string frame = encode_frame(request_text(id, command, args));
  Status written = success();
  {
    std::lock_guard guard(client.write_lock);
    written = write_to_stream(
        *client.stream, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()), WRITE_TIMEOUT);
  }
  std::unique_lock guard(client.lock);
  if (written)
    client.answered.wait_for(guard, timeout, [&] { return client.closed || client.waiting[id].has_value(); });
  // The entry goes on every outcome. An answer is looked at before the failures, so one that
  // arrived just ahead of a close is still returned.
  auto answer = std::move(client.waiting[id]);
  client.waiting.erase(id);
  if (answer) return std::move(*answer);
  if (!written) return Outcome::fail("Plinkmoor could not be asked: " + written.error);
  if (client.closed) return Outcome::fail("Plinkmoor is not running any more (" + client.why + ")");
  return Outcome::fail("Plinkmoor did not answer in time.");
}

void close_channel_client(ChannelClient& client) { end(client, "the connection was closed"); }
