#pragma once
// The producer side every platform hook shares: the process-wide write-once
// slot holding the key queue's sender, and the hook event counter. All of it is
// safe in the hook callback: no lock, no blocking, no exception.

#include <atomic>

#include <cstdint>

#include "keyboard/key_queue.h"
#include "vocabulary/key_message.h"

struct KeySenderSlot {
  std::atomic<bool> claimed{false};
  std::atomic<const KeySender*> sender{nullptr};  // published with release; never emptied

  KeySenderSlot() = default;
  KeySenderSlot(const KeySenderSlot&) = delete;
  KeySenderSlot& operator=(const KeySenderSlot&) = delete;
  ~KeySenderSlot();
};

// Fills the slot with a copy of `sender`; false, leaving the slot untouched,
// when it has been filled before.
bool publish_sender(KeySenderSlot& slot, const KeySender& sender);

// Sends through the slot once it is filled (tested with acquire); false when
// it is empty or the send was dropped.
bool send_through_slot(const KeySenderSlot& slot, KeyMessage message) noexcept;

// The slot the keyboard hook sends through. Never destroyed, so a hook
// callback that runs while the process exits still finds it.
KeySenderSlot& process_key_slot();

// The hook's sink: every notification is counted before anything else ...
void count_hook_event() noexcept;

// ... and each key transition is sent through the process slot; dropped until
// the listener has filled it.
void forward_hook_key(KeyMessage message) noexcept;

// Sends HELD_KEYS_LOST_WORD through the process slot.
void forward_session_change() noexcept;

// Hook notifications seen since the process started, every repeat and release included.
std::uint64_t read_hook_event_count();
