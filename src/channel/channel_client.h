#pragma once
// A client's end of the channel (the window process, a second launch): calls
// that wait for their answers, and a reader thread that takes answers,
// events and controls as they come.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "channel/messages.h"

struct ChannelClient;

struct ChannelClientHandlers {
  std::function<void(ChannelEvent)> event;      // on the reader thread
  std::function<void(ChannelControl)> control;  // on the reader thread
  // Once, on the reader thread: the connection ended (the resident went
  // away, or sent something that is no message), and why.
  std::function<void(const std::string& why)> closed;
};

// Connects to the resident serving `name`; fails at once when none does.
Result<std::shared_ptr<ChannelClient>> connect_channel_client(std::string_view name, ChannelClientHandlers handlers);

// Sends one request and waits for its answer: the result's JSON text, or the
// resident's error text, or why there was none (the connection ended, or no
// answer came within `timeout`). Any thread; calls may overlap.
Result<std::string> call_resident(ChannelClient& client, std::string_view command, const nlohmann::json& args,
                                  std::chrono::milliseconds timeout);

// Ends the connection; calls waiting on it return.
void close_channel_client(ChannelClient& client);
