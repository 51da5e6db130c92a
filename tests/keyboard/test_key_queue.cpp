/*
 * Drives a key channel from both ends: words enter through send_key on any copy of the sender and
 * leave through receive_key in the order they were sent. Dropping the last sender closes the
 * channel, after which the receiver first drains what is queued and then gets nullopt. Further
 * tests fill a KeySenderSlot, which keeps the first sender it is given, and raise the hook event
 * count from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "keyboard/key_queue.h"
#include "keyboard/key_sender_slot.h"
#include "keyboard/keyboard_listener.h"
#include "vocabulary/key_message.h"

using namespace std::chrono_literals;

TEST(KeyQueue, DeliversInOrderAcrossManySlabs) {
  KeyChannel channel = make_key_channel();
  // Several thousand words cross slab boundaries on the sending side.
  for (std::uint64_t i = 0; i < 5000; ++i) ASSERT_TRUE(send_key(channel.sender, i * 3));
  for (std::uint64_t i = 0; i < 5000; ++i) ASSERT_EQ(receive_key(channel.receiver), i * 3);
}

TEST(KeyQueue, EndsOnceEverySenderIsGoneAndNothingIsLeft) {
  KeyChannel channel = make_key_channel();
  KeySender copy = channel.sender;
  send_key(channel.sender, 1);
  send_key(copy, 2);
  channel.sender = {};
  // The copy alone keeps the channel open here, so this word must still be accepted and delivered.
  send_key(copy, 3);
  copy = {};
  EXPECT_EQ(receive_key(channel.receiver), 1u);
  EXPECT_EQ(receive_key(channel.receiver), 2u);
  EXPECT_EQ(receive_key(channel.receiver), 3u);
  EXPECT_EQ(receive_key(channel.receiver), std::nullopt);
  // Asking again after the end must return at once with the same answer, not wait.
  EXPECT_EQ(receive_key(channel.receiver), std::nullopt);
}

TEST(KeyQueue, SendsAfterTheReceiverIsGoneAreDropped) {
  KeyChannel channel = make_key_channel();
  EXPECT_TRUE(send_key(channel.sender, 7));
  channel.receiver = {};
  EXPECT_FALSE(send_key(channel.sender, 8));
  EXPECT_FALSE(send_key(KeySender{}, 9));
  // Words still queued are freed with the queue (the leak checker watches).
}

TEST(KeyQueue, AWaitingReceiverWakesForEachSendAndForTheClose) {
  KeyChannel channel = make_key_channel();
  std::vector<std::uint64_t> received;
  std::thread reader([&] {
    while (auto word = receive_key(channel.receiver)) received.push_back(*word);
  });
  for (std::uint64_t i = 1; i <= 20; ++i) {
    send_key(channel.sender, i);
    // Let the reader fall asleep between sends.
    std::this_thread::sleep_for(2ms);
  }
  // Has to come before the join: the reader leaves its loop only on nullopt, which needs the last
  // sender gone.
  channel.sender = {};
  reader.join();
  ASSERT_EQ(received.size(), 20u);
  for (std::uint64_t i = 0; i < 20; ++i) EXPECT_EQ(received[i], i + 1);
}

TEST(KeySenderSlot, IsFilledOnceAndSendsOnlyOnceFilled) {
  KeySenderSlot slot;
  const KeyMessage key{0x1E, false, false};
  EXPECT_FALSE(send_through_slot(slot, key));

  KeyChannel first = make_key_channel();
  KeyChannel second = make_key_channel();
  EXPECT_TRUE(publish_sender(slot, first.sender));
  EXPECT_FALSE(publish_sender(slot, second.sender));
  EXPECT_TRUE(send_through_slot(slot, key));
  // The slot keeps the sender: dropping ours does not close the queue.
  first.sender = {};
  EXPECT_TRUE(send_through_slot(slot, {0x1E, false, true}));
  EXPECT_EQ(receive_key(first.receiver), pack_key_message(key));
  EXPECT_EQ(receive_key(first.receiver), pack_key_message({0x1E, false, true}));
  // The refused publish must not have kept a copy of this sender, or the channel would stay open
  // and the receive below would wait.
  second.sender = {};
  EXPECT_EQ(receive_key(second.receiver), std::nullopt);
}

TEST(HookEventCount, CountsEveryNotificationWhetherForwardedOrNot) {
  // The count may already be above zero, so the test compares the difference: 3 threads of 1000
  // calls give 3000.
  const std::uint64_t before = read_hook_event_count();
  std::vector<std::thread> hooks;
  for (int t = 0; t < 3; ++t)
    hooks.emplace_back([] {
      for (int i = 0; i < 1000; ++i) count_hook_event();
    });
  for (auto& hook : hooks) hook.join();
  EXPECT_EQ(read_hook_event_count() - before, 3000u);
}
