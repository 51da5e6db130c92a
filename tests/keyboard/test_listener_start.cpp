#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "keyboard/listener_start.h"

using namespace std::chrono_literals;

namespace {

// Payloads of `keystroke` events, safe to append to from the dispatcher thread.
struct Received {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::string> payloads;

  // The condition is tested under the lock before any waiting, so payloads that came earlier
  // count. After ten seconds it returns false, so a lost key fails the test instead of hanging it.
  bool wait_for(std::size_t count) {
    std::unique_lock held(lock);
    return arrived.wait_for(held, 10s, [&] { return payloads.size() >= count; });
  }
};

// The sink shares ownership of the record, because the dispatcher thread may still hold the sink
// after the test body has returned.
EventSink recording(const std::shared_ptr<Received>& received) {
  return [received](std::string_view, const std::string& payload) {
    std::lock_guard held(received->lock);
    received->payloads.push_back(payload);
    received->arrived.notify_all();
  };
}

class ListenerStart : public ::testing::Test {
 protected:
  std::shared_ptr<Shared> shared = [] {
    auto s = std::make_shared<Shared>();
    s->window_focused = false;
    return s;
  }();
  // New for each test, since a slot can be filled only once.
  KeySenderSlot slot;
  int dispatchers_started = 0;
  int hooks_started = 0;
  // Keeping them here also keeps their queues open: once a receiver is destroyed, sends to it are
  // refused.
  std::vector<KeyReceiver> receivers;  // what the counted dispatchers were given

  // A hook thread that reports `installed`, and a dispatcher that is only counted.
  ListenerThreads threads(bool installed) {
    ListenerThreads t;
    t.start_hook = [this, installed](std::promise<HookReport> ready) {
      ++hooks_started;
      // The thread is detached and may outlive the fixture, so it takes only the flag and the
      // promise, not this.
      std::thread(
          [installed](std::promise<HookReport> r) {
            r.set_value(HookReport{installed, {}});
          },
          std::move(ready))
          .detach();
      return success();
    };
    t.start_dispatcher = [this](KeystrokeDispatcher, KeyReceiver receiver) {
      ++dispatchers_started;
      receivers.push_back(std::move(receiver));
      return success();
    };
    return t;
  }
};

TEST_F(ListenerStart, KeysSentThroughTheSlotReachTheDispatcherThread) {
  auto received = std::make_shared<Received>();
  ListenerThreads t = threads(true);
  // The real dispatcher thread runs here, while the test itself sends the keys in place of the
  // hook.
  t.start_dispatcher = os_listener_threads().start_dispatcher;
  ASSERT_TRUE(start_keyboard_listener_with(shared, recording(received), slot, t));
  EXPECT_EQ(read_hook_error(*shared), "");
  EXPECT_TRUE(send_through_slot(slot, {0x1C, true, false}));
  EXPECT_TRUE(send_through_slot(slot, {0x1C, true, true}));
  // Only two keys are sent, so nothing more is appended after this wait and the payloads can be
  // read without the lock.
  ASSERT_TRUE(received->wait_for(2));
  EXPECT_EQ(received->payloads[0], R"({"kind":"large","code":"NumpadEnter","up":false,"outcome":"no_output"})");
  EXPECT_EQ(received->payloads[1], R"({"kind":"large","code":"NumpadEnter","up":true,"outcome":"no_output"})");
  // The slot ends with the test; with its sender gone the dispatcher thread ends too.
}

TEST_F(ListenerStart, ASecondStartSaysTheListenerIsAlreadyRunning) {
  ASSERT_TRUE(start_keyboard_listener_with(shared, {}, slot, threads(true)));
  auto second = std::make_shared<Shared>();
  // The filled slot stops the second start before it creates any thread, hence the counts of one
  // below. The call succeeds all the same, and the message goes to the second state alone.
  ASSERT_TRUE(start_keyboard_listener_with(second, {}, slot, threads(true)));
  EXPECT_EQ(read_hook_error(*second), "The keyboard listener is already running.");
  EXPECT_EQ(read_hook_error(*shared), "");
  EXPECT_EQ(hooks_started, 1);
  EXPECT_EQ(dispatchers_started, 1);
  // The first listener's queue still takes keys.
  EXPECT_TRUE(send_through_slot(slot, {0x1E, false, false}));
  EXPECT_EQ(receive_key(receivers.at(0)), pack_key_message({0x1E, false, false}));
}

TEST_F(ListenerStart, AHookThreadThatCannotBeCreatedLeavesTheSystemsText) {
  ListenerThreads t = threads(true);
  t.start_hook = [](std::promise<HookReport>) {
    return Status::fail("Resource temporarily unavailable (os error 11)");
  };
  ASSERT_TRUE(start_keyboard_listener_with(shared, {}, slot, t));
  EXPECT_EQ(read_hook_error(*shared), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(dispatchers_started, 0);
}

TEST_F(ListenerStart, AHookThatIsNotInstalledLeavesTheRestartSentence) {
  // The receiver is dropped along with the failed start, as no dispatcher takes it over.
  ASSERT_TRUE(start_keyboard_listener_with(shared, {}, slot, threads(false)));
  EXPECT_EQ(read_hook_error(*shared), "Global keyboard listener could not start. Restart Plinkmoor to try again.");
  EXPECT_EQ(dispatchers_started, 0);
  // The slot stays filled, but with the receiver gone every send is dropped.
  EXPECT_FALSE(send_through_slot(slot, {0x1E, false, false}));
  EXPECT_FALSE(publish_sender(slot, make_key_channel().sender));
}

TEST_F(ListenerStart, AHookThreadThatEndsWithoutReportingCountsAsNotInstalled) {
  ListenerThreads t = threads(true);
  t.start_hook = [](std::promise<HookReport> ready) {
    // The thread destroys the promise without setting it, which makes the waiting future throw
    // broken_promise. The start must turn that into the ordinary error text.
    std::thread([](std::promise<HookReport>) {}, std::move(ready)).detach();
    return success();
  };
  ASSERT_TRUE(start_keyboard_listener_with(shared, {}, slot, t));
  EXPECT_EQ(read_hook_error(*shared), "Global keyboard listener could not start. Restart Plinkmoor to try again.");
  EXPECT_EQ(dispatchers_started, 0);
}

// What the hook says beside its report reaches the user: as the error when
// it hears nothing, as the notice when it hears only some applications.
TEST_F(ListenerStart, TheHooksNoticeBecomesTheErrorOrTheNotice) {
  struct Case {
    HookReport report;
    std::string error, notice;
    int dispatchers;
  };
  const std::string restart(HOOK_NOT_STARTED_TEXT);
  // A notice goes to one place only: with an installed hook it is the notice, without one it
  // replaces the restart sentence, which serves when the hook gave no text.
  const Case cases[] = {
      {{true, ""}, "", "", 1},
      {{true, "Only some keys."}, "", "Only some keys.", 1},
      {{false, ""}, restart, "", 0},
      {{false, "No keys here."}, "No keys here.", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.notice + (c.report.installed ? " (installed)" : " (not installed)"));
    // Each case needs its own slot, or the second would be told that the listener is already
    // running.
    KeySenderSlot own_slot;
    auto state = std::make_shared<Shared>();
    dispatchers_started = 0;
    ListenerThreads t = threads(true);
    t.start_hook = [&c](std::promise<HookReport> ready) {
      // The report is set before the starter returns; the future keeps it, so the later wait finds
      // it at once.
      ready.set_value(c.report);
      return success();
    };
    ASSERT_TRUE(start_keyboard_listener_with(state, {}, own_slot, t));
    EXPECT_EQ(read_hook_error(*state), c.error);
    EXPECT_EQ(read_hook_notice(*state), c.notice);
    EXPECT_EQ(dispatchers_started, c.dispatchers);
  }
}

TEST_F(ListenerStart, ADispatcherThreadThatCannotBeCreatedIsTheOneFatalFailure) {
  ListenerThreads t = threads(true);
  t.start_dispatcher = [](KeystrokeDispatcher, KeyReceiver) {
    return Status::fail("Resource temporarily unavailable (os error 11)");
  };
  const Status started = start_keyboard_listener_with(shared, {}, slot, t);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error, "Resource temporarily unavailable (os error 11)");
  // The reason travels in the returned Status, so the hook error stays empty.
  EXPECT_EQ(read_hook_error(*shared), "");
}

}  // namespace
