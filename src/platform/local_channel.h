#pragma once
// A local channel between one user's processes, one implementation per OS.
// Linux: a Unix stream socket in a folder of the user's runtime directory
// that only the user may enter, each client's user id checked (SO_PEERCRED).
// Windows: a named pipe whose name holds the user's SID, with a DACL for that
// user alone, remote clients refused, each client's SID checked.
//
// Streams are used by one reader and one writer thread at a time; close_stream
// may be called from any thread and wakes both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vocabulary/result.h"

struct ChannelListener;
struct ChannelStream;

// Where the channel `name` lives (the socket's path, the pipe's name): for
// messages and tests.
Result<std::string> channel_address(std::string_view name);

struct Listening {
  std::shared_ptr<ChannelListener> listener;  // set when this process now serves the channel
  bool served_elsewhere = false;              // another live process of this user serves it
};

// Starts serving the channel `name`. Only one process of a user serves a
// name at a time: when another one does, this answers served_elsewhere
// instead. A channel left behind by a process that ended is taken over.
Result<Listening> listen_on_channel(std::string_view name);

// Waits for the next client. A client of another user is closed unread and
// the wait goes on; an error is the listener's own failure.
Result<std::shared_ptr<ChannelStream>> accept_client(ChannelListener& listener);

// Connects to the process that serves `name`; fails at once when none does.
Result<std::shared_ptr<ChannelStream>> connect_to_channel(std::string_view name);

// Reads what has arrived, up to `into.size()` bytes, waiting at most
// `timeout` (for ever without one): the count, 0 at the stream's end, or an
// error (the timeout passing is one).
Result<std::size_t> read_from_stream(ChannelStream& stream, std::span<std::uint8_t> into,
                                     std::optional<std::chrono::milliseconds> timeout);

// Writes all of `bytes`, failing when the peer takes none of them for `timeout`.
Status write_to_stream(ChannelStream& stream, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);

// Ends the stream; a read or write waiting on it returns.
void close_stream(ChannelStream& stream);
