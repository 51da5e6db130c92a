/*
 * Serves several clients with three kinds of detached thread. One accepts connections and enters
 * each in the client map; then every client has a reader, which checks messages and passes
 * requests to the handler, and a writer, which empties its outbox. Senders only append to that
 * outbox. Whoever ends a connection calls close_client, and the reader alone then removes the map
 * entry and reports the client gone. The server's lock covers the map and each client's lock its
 * outbox and closed state; the two are never held together.
 */
#include "channel/channel_server.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "channel/frame.h"
#include "platform/thread_name.h"
#include "vocabulary/json_text.h"

namespace {

struct Client {
  ClientId id = 0;
  std::shared_ptr<ChannelStream> stream;
  std::mutex lock;  // guards the members below
  std::condition_variable wake;
  std::deque<std::string> outbox;  // frames
  // Counts the frames still queued, headers included; a frame the writer has taken out no longer
  // counts.
  std::size_t outbox_bytes = 0;
  bool closed = false;
  std::string why;  // the first reason it was closed
};

}  // namespace

struct ChannelServer {
  std::shared_ptr<ChannelListener> listener;
  ChannelServerConfig config;
  ChannelServerHandlers handlers;
  std::mutex lock;  // guards the two members below
  // Entries stay until the client's reader finishes, so a closed client can still be found here
  // for a moment.
  std::map<ClientId, std::shared_ptr<Client>> clients;
  ClientId next_id = 1;
};

namespace {

// Later calls change nothing, which keeps the first reason. Frames still queued are discarded, so
// an answer queued just before a close may never be sent. The writer is woken so that it can leave
// its loop.
void close_client(Client& client, std::string why) {
  {
    std::lock_guard guard(client.lock);
    if (client.closed) return;
    client.closed = true;
    client.why = std::move(why);
    client.outbox.clear();
  }
  client.wake.notify_all();
  close_stream(*client.stream);
}

void write_loop(std::shared_ptr<ChannelServer> server, std::shared_ptr<Client> client) {
  name_this_thread("channel-write");
  for (;;) {
    std::string frame;
    {
      std::unique_lock guard(client->lock);
      client->wake.wait(guard, [&] { return client->closed || !client->outbox.empty(); });
      // Tested before the outbox is touched, because close_client wakes this wait with the outbox
      // empty.
      if (client->closed) return;
      frame = std::move(client->outbox.front());
      client->outbox.pop_front();
      client->outbox_bytes -= frame.size();
    }
    // The write happens outside the lock, so senders can go on queueing while a slow client takes
    // its bytes.
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
    if (const Status written = write_to_stream(*client->stream, bytes, server->config.stall); !written) {
      close_client(*client, "it took nothing for too long (" + written.error + ")");
      return;
    }
  }
}

// Handles one message from the client; false when the client must go.
bool take_message(ChannelServer& server, Client& client, const Result<nlohmann::json>& frame, std::string& why) {
  if (!frame) {
    why = frame.error;
    return false;
  }
  auto message = read_channel_message(*frame);
  if (!message) {
    why = message.error;
    return false;
  }
  auto* request = std::get_if<ChannelRequest>(&*message);
  if (request == nullptr) {
    why = "it sent something other than a request";
    return false;
  }
  if (!server.config.commands.contains(request->command)) {
    // An unknown command is the caller's mistake, not a broken channel: it gets an error answer
    // and the connection stays.
    answer_client(server, client.id, request->id, Result<std::string>::fail(unknown_command_text(request->command)));
    return true;
  }
  // Runs on this client's reader thread, so its next request is not read until the handler
  // returns.
  server.handlers.request(client.id, std::move(*request));
  return true;
}

void read_loop(std::shared_ptr<ChannelServer> server, std::shared_ptr<Client> client) {
  name_this_thread("channel-read");
  FrameDecoder decoder;
  std::vector<std::uint8_t> buffer(64 << 10);
  std::vector<Result<nlohmann::json>> frames;
  bool heard = false;  // a first message must come within the stall time, like the rest of a frame
  std::string why;
  for (;;) {
    // Between whole messages a client may stay silent for as long as it likes. The limit applies
    // before its first message and while a frame is partly in.
    const bool waiting_on_it = !heard || frame_in_progress(decoder);
    auto count =
        read_from_stream(*client->stream, buffer, waiting_on_it ? std::optional(server->config.stall) : std::nullopt);
    if (!count) {
      why = frame_in_progress(decoder) ? "it stopped in the middle of a message (" + count.error + ")"
                                       : "it sent no message (" + count.error + ")";
      break;
    }
    if (*count == 0) {
      why = "it closed the connection";
      break;
    }
    frames.clear();
    feed_frames(decoder, std::span(buffer).first(*count), frames);
    bool keep = true;
    for (const auto& frame : frames) {
      heard = true;
      if (!(keep = take_message(*server, *client, frame, why))) break;
    }
    if (!keep) break;
  }
  // When another thread closed the client first, this call does nothing and the local reason is
  // dropped; that is why the reason is read back from the client below.
  close_client(*client, why);
  {
    std::lock_guard guard(server->lock);
    // Erased before the gone handler runs, so by then send_to_client returns false for this id and
    // the place counts as free.
    server->clients.erase(client->id);
  }
  std::string reason;
  {
    std::lock_guard guard(client->lock);
    reason = client->why;
  }
  server->handlers.gone(client->id, reason);
}

void accept_loop(std::shared_ptr<ChannelServer> server) {
  name_this_thread("channel-accept");
  for (;;) {
    auto stream = accept_client(*server->listener);
    if (!stream) return;
    auto client = std::make_shared<Client>();
    client->stream = std::move(*stream);
    {
      std::lock_guard guard(server->lock);
      // With the default limit of 16, a seventeenth client gets no id and no threads, and the gone
      // handler never hears of it.
      if (server->clients.size() >= server->config.clients_limit) continue;  // closed as it goes out of scope
      client->id = server->next_id++;
      // Entered before the threads start: the reader may answer at once through answer_client,
      // which looks the client up by id, and it erases this entry when it ends.
      server->clients.emplace(client->id, client);
    }
    std::thread(read_loop, server, client).detach();
    std::thread(write_loop, server, client).detach();
  }
}

// Returns a shared reference, so the client outlives the server's lock even if its reader erases
// the entry meanwhile.
std::shared_ptr<Client> find_client(ChannelServer& server, ClientId id) {
  std::lock_guard guard(server.lock);
  const auto found = server.clients.find(id);
  return found == server.clients.end() ? nullptr : found->second;
}

}  // namespace

Result<std::shared_ptr<ChannelServer>> start_channel_server(std::shared_ptr<ChannelListener> listener,
                                                            ChannelServerConfig config,
                                                            ChannelServerHandlers handlers) {
  using Outcome = Result<std::shared_ptr<ChannelServer>>;
  // Both handlers are called later without a test, so they are required here.
  if (!listener || !handlers.request || !handlers.gone)
    return Outcome::fail("the channel server lacks its listener or handlers");
  auto server = std::make_shared<ChannelServer>();
  server->listener = std::move(listener);
  server->config = std::move(config);
  server->handlers = std::move(handlers);
  try {
    std::thread(accept_loop, server).detach();
  } catch (const std::system_error& error) {
    return Outcome::fail(std::string("could not start the channel's thread: ") + error.what());
  }
  return Outcome::ok(std::move(server));
}

bool send_to_client(ChannelServer& server, ClientId id, std::string message_text) {
  const auto client = find_client(server, id);
  if (!client) return false;
  std::string frame = encode_frame(message_text);
  {
    std::lock_guard guard(client->lock);
    if (client->closed) return false;
    // A frame that exactly fills the limit still fits. With 64 MiB allowed and 63 MiB queued, a 2
    // MiB frame does not, and the client is closed rather than the frame skipped.
    if (client->outbox_bytes + frame.size() <= server.config.outbox_limit) {
      client->outbox_bytes += frame.size();
      client->outbox.push_back(std::move(frame));
      client->wake.notify_one();
      return true;
    }
  }
  // Called after the guard's scope has ended, since close_client takes the same non-recursive
  // lock.
  close_client(*client, "it left too much unread");
  return false;
}

bool answer_client(ChannelServer& server, ClientId client, std::uint64_t id, const Result<std::string>& answer) {
  return send_to_client(server, client, answer_text(id, answer));
}

void drop_client(ChannelServer& server, ClientId id) {
  // Only closes the connection; removing the entry and calling the gone handler are left to the
  // client's reader. An id no longer in the map is ignored.
  if (const auto client = find_client(server, id)) close_client(*client, "it was let go");
}

std::string unknown_command_text(std::string_view command) {
  return "Command " + json_text(std::string(command)) + " does not exist.";
}
