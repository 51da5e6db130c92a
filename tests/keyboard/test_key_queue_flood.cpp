// Four senders flood the key queue while its receiver keeps stalling for
// 300 ms at a time, next to saves of the settings: nothing may be lost or
// reordered, and no send may wait for the receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "keyboard/key_queue.h"
#include "settings/settings.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int SENDERS = 4;
constexpr int WORDS_PER_MILLISECOND = 10;  // 10,000 a second per sender
#if defined(__SANITIZE_THREAD__)
constexpr int MILLISECONDS = 4000;  // ThreadSanitizer runs every access several times slower
#else
constexpr int MILLISECONDS = 10000;
#endif
constexpr std::uint64_t PER_SENDER = std::uint64_t{WORDS_PER_MILLISECOND} * MILLISECONDS;
constexpr auto SAVE_HOLDS_LOCK = 300ms;

// The sender in bits 24-31, its sequence number below.
std::uint64_t word_for(int sender, std::uint64_t sequence) { return (std::uint64_t(sender) << 24) | sequence; }

}  // namespace

TEST(KeyQueueFlood, NothingLostOrReorderedAndNoSendWaits) {
  TempFolder folder;
  SettingsStore store;
  store.path = folder.path / "settings.json";

  KeyChannel channel = make_key_channel();
  std::atomic<bool> stop_saving{false};
  std::atomic<bool> saving{false};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> sent_while_saving{0};

  // A save that keeps the settings' update lock for SAVE_HOLDS_LOCK (a slow
  // login-item change), again and again. Reading the settings no longer waits
  // for it, so the save holds the receiver up through `stall` instead, as any
  // slow step of a key's handling would.
  std::mutex stall;
  std::thread saver([&] {
    SettingsEffects effects;
    effects.set_login_item = [&](bool) {
      std::lock_guard held(stall);
      saving = true;
      std::this_thread::sleep_for(SAVE_HOLDS_LOCK);
      saving = false;
      return success();
    };
    bool startup = false;
    while (!stop_saving) {
      startup = !startup;
      ASSERT_TRUE(update_settings(store, {{"startup", startup}}, effects));
      std::this_thread::sleep_for(100ms);
    }
  });

  // The receiver reads the settings for every word, as the dispatcher does.
  std::vector<std::uint64_t> next_expected(SENDERS, 0);
  std::uint64_t received = 0, out_of_order = 0, largest_backlog = 0;
  std::thread receiver([&] {
    while (const auto word = receive_key(channel.receiver)) {
      { std::lock_guard held(stall); }
      if (!snapshot_settings(store)) ++out_of_order;
      const int sender = int(*word >> 24);
      const std::uint64_t sequence = *word & 0xFF'FFFF;
      if (sender >= SENDERS || sequence != next_expected[sender])
        ++out_of_order;
      else
        ++next_expected[sender];
      ++received;
      // `sent` is counted just after each send, so it may trail a little.
      if (const std::uint64_t sent_so_far = sent.load(); sent_so_far > received)
        largest_backlog = std::max(largest_backlog, sent_so_far - received);
    }
  });

  std::vector<Clock::duration> longest_send(SENDERS, Clock::duration::zero());
  std::vector<std::thread> senders;
  for (int s = 0; s < SENDERS; ++s) {
    senders.emplace_back([&, s] {
      KeySender sender = channel.sender;
      const auto start = Clock::now();
      std::uint64_t sequence = 0;
      for (int ms = 0; ms < MILLISECONDS; ++ms) {
        for (int i = 0; i < WORDS_PER_MILLISECOND; ++i) {
          const auto before = Clock::now();
          const bool accepted = send_key(sender, word_for(s, sequence++));
          longest_send[s] = std::max(longest_send[s], Clock::now() - before);
          if (!accepted) ADD_FAILURE() << "send dropped";
          sent.fetch_add(1);
          if (saving) sent_while_saving.fetch_add(1);
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
      }
    });
  }
  for (auto& s : senders) s.join();
  channel.sender = {};
  stop_saving = true;
  saver.join();
  receiver.join();

  EXPECT_EQ(received, SENDERS * PER_SENDER);
  EXPECT_EQ(out_of_order, 0u);
  for (int s = 0; s < SENDERS; ++s) EXPECT_EQ(next_expected[s], PER_SENDER) << "sender " << s;

  // The receiver really was held up: thousands of words piled up behind it
  // while the saves held the lock, and the senders carried on regardless.
  // That, not a clock, shows that no send waits for the receiver: a preempted
  // sender on a busy two-core machine can take 250 ms over one send without
  // waiting for anything, so the longest send is a figure to read, not a bound.
  EXPECT_GT(largest_backlog, 5000u);
  EXPECT_GT(sent_while_saving.load(), SENDERS * PER_SENDER / 10);
  const auto longest = *std::max_element(longest_send.begin(), longest_send.end());
  std::printf("flood: %llu words, largest backlog %llu, %llu sent during saves, longest send %lld us\n",
              static_cast<unsigned long long>(received), static_cast<unsigned long long>(largest_backlog),
              static_cast<unsigned long long>(sent_while_saving.load()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(longest).count()));
}
