#pragma once
// The key queue: unbounded, first in first out, any number of senders and one
// receiver. A send never blocks and never takes a lock: it is called from the
// keyboard hook callback, which runs inside the OS's delivery of every key.

#include <cstdint>
#include <memory>
#include <optional>

struct KeyQueueWriter;
struct KeyQueueReader;

// The sending end. Copies share one end; the queue counts as closed for the
// receiver once the last copy is gone.
struct KeySender {
  std::shared_ptr<KeyQueueWriter> writer;
};

// The receiving end; one thread receives. Once it is gone, sends are dropped.
struct KeyReceiver {
  std::shared_ptr<KeyQueueReader> reader;
};

struct KeyChannel {
  KeySender sender;
  KeyReceiver receiver;
};

KeyChannel make_key_channel();

// Appends one word. Wait-free apart from one allocation per 256 sends on each
// sending thread; no lock, no allocation otherwise, no exception. False when the
// word was dropped: the receiver is gone, or memory for it could not be had.
bool send_key(const KeySender& sender, std::uint64_t word) noexcept;

// Waits, with no time limit, for the next word; empty once every sender is
// gone and nothing is left.
std::optional<std::uint64_t> receive_key(const KeyReceiver& receiver);
