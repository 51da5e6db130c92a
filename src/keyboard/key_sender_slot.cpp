/*
 * Connects the hook's callbacks to the key queue through a pointer that is set once. After a
 * sender is published, each callback loads it and pushes one packed word; before that it finds
 * null and the word is dropped.
 */
#include "keyboard/key_sender_slot.h"

namespace {
// Relaxed: the count is a statistic, ordered with nothing else.
constinit std::atomic<std::uint64_t> hook_event_count{0};
}  // namespace

KeySenderSlot::~KeySenderSlot() { delete sender.load(std::memory_order_acquire); }

bool publish_sender(KeySenderSlot& slot, const KeySender& sender) {
  // The exchange lets a single caller through even when two race. The pointer could not decide
  // this alone, as it stays null until the winner's copy is built.
  if (slot.claimed.exchange(true, std::memory_order_acq_rel)) return false;
  slot.sender.store(new KeySender(sender), std::memory_order_release);
  return true;
}

bool send_through_slot(const KeySenderSlot& slot, KeyMessage message) noexcept {
  const KeySender* sender = slot.sender.load(std::memory_order_acquire);
  return sender && send_key(*sender, pack_key_message(message));
}

KeySenderSlot& process_key_slot() {
  static KeySenderSlot* const slot = new KeySenderSlot;
  return *slot;
}

void count_hook_event() noexcept { hook_event_count.fetch_add(1, std::memory_order_relaxed); }

void forward_hook_key(KeyMessage message) noexcept { send_through_slot(process_key_slot(), message); }

void forward_session_change() noexcept {
  if (const KeySender* sender = process_key_slot().sender.load(std::memory_order_acquire))
    send_key(*sender, HELD_KEYS_LOST_WORD);
}

std::uint64_t read_hook_event_count() { return hook_event_count.load(std::memory_order_relaxed); }
