#pragma once
// The resident's end of the channel: it accepts this user's clients (the
// window process, a second launch) and reads each on a thread of its own.
// Requests go to the handler; answers and events go out through each
// client's outbox, written by a thread of its own, so no caller ever waits on
// a client. A client is dropped, and the server goes on, when it sends
// anything that is not a message, leaves a message half sent or sends none
// at all within `stall`, or takes nothing it is sent within `stall`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "channel/messages.h"
#include "platform/local_channel.h"

struct ChannelServer;
using ClientId = std::uint64_t;

struct ChannelServerConfig {
  std::set<std::string, std::less<>> commands;  // the commands taken; others are refused with a text
  std::chrono::milliseconds stall{10'000};
  std::size_t clients_limit = 16;                    // more at once are closed unread
  std::size_t outbox_limit = std::size_t{64} << 20;  // bytes waiting for one client
};

struct ChannelServerHandlers {
  // A request naming a known command, on the client's reader thread. It is
  // answered through answer_client, from any thread, at any time.
  std::function<void(ClientId, ChannelRequest)> request;
  // The client is gone (it closed, or was dropped, and why), once per client.
  std::function<void(ClientId, const std::string& why)> gone;
};

// Starts accepting on `listener`; the server lives until the process ends.
Result<std::shared_ptr<ChannelServer>> start_channel_server(std::shared_ptr<ChannelListener> listener,
                                                            ChannelServerConfig config, ChannelServerHandlers handlers);

// Queues a message's JSON text for the client; false when it is gone.
bool send_to_client(ChannelServer& server, ClientId client, std::string message_text);

// Queues the answer to request `id`.
bool answer_client(ChannelServer& server, ClientId client, std::uint64_t id, const Result<std::string>& answer);

// Ends the client's connection; its gone handler runs once it has ended.
void drop_client(ChannelServer& server, ClientId client);

// "Command \"x\" does not exist."
std::string unknown_command_text(std::string_view command);
