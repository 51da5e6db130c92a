// The local channel's named pipe under Wine: who may open it, who serves
// it, timeouts and closes of its streams, and the channel's two ends over it.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/channel_client.h"
#include "channel/channel_server.h"
#include "channel/frame.h"
#include "platform/local_channel.h"
#include "platform/windows/user_sid_windows.h"
#include "platform/windows/windows_test_support.h"

using namespace std::chrono_literals;

namespace {

// A name of this call only: a channel server serves its name until the
// process ends, and runs must never meet each other.
std::string unique_name(const char* name) {
  // The process id separates runs, the counter separates calls within one run. In process 4242 the
  // first call, with "dacl", gives plinkmoor-test-dacl-4242-0.
  static std::atomic<int> counter{0};
  return std::string("plinkmoor-test-") + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// Borrows the string's storage without copying, so the string has to outlive the span. A
// temporary, as in bytes_of("ping"), lasts until the end of the full expression that holds the
// call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Both ends of one connection, the server's accepted from a listener.
struct Pair {
  // A null end means that step of connecting failed, so tests check both ends before using them.
  std::shared_ptr<ChannelListener> listener;
  std::shared_ptr<ChannelStream> server;
  std::shared_ptr<ChannelStream> client;
};

// Failures are recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller sees them as null pointers in the pair.
Pair connected_pair(const std::string& name) {
  Pair pair;
  auto listening = listen_on_channel(name);
  EXPECT_TRUE(listening && listening->listener) << (listening ? "served elsewhere" : listening.error);
  if (!listening || !listening->listener) return pair;
  pair.listener = listening->listener;
  // Accepting waits for a client, so it runs on its own thread while this one connects. The task
  // refers to the local pair, and get() below ends it before the pair is returned.
  auto accepted = std::async(std::launch::async, [&] { return accept_client(*pair.listener); });
  auto client = connect_to_channel(name);
  EXPECT_TRUE(client) << client.error;
  auto server = accepted.get();
  EXPECT_TRUE(server) << server.error;
  if (client) pair.client = *client;
  if (server) pair.server = *server;
  return pair;
}

// Reads until `wanted` bytes came or the stream ended or failed.
std::string read_text(ChannelStream& stream, std::size_t wanted, std::chrono::milliseconds timeout = 3s) {
  // The timeout applies to each read, not to the whole text. The result may be shorter than wanted
  // after an end or failure, or longer, because a read may fill the buffer past what was still
  // missing.
  std::string text;
  std::uint8_t buffer[4096];
  while (text.size() < wanted) {
    auto count = read_from_stream(stream, buffer, timeout);
    if (!count || *count == 0) break;
    text.append(reinterpret_cast<const char*>(buffer), *count);
  }
  return text;
}

}  // namespace

TEST(LocalChannel, ThePipeIsNamedForTheUserAndLetsInTheUserAlone) {
  const std::string name = unique_name("dacl");
  auto listening = listen_on_channel(name);
  ASSERT_TRUE(listening && listening->listener) << (listening ? "served elsewhere" : listening.error);
  const auto user = current_user_sid();
  ASSERT_TRUE(user) << user.error;
  const auto user_text = sid_text(user->sid());
  ASSERT_TRUE(user_text) << user_text.error;
  const auto address = channel_address(name);
  ASSERT_TRUE(address) << address.error;
  EXPECT_EQ(*address, "\\\\.\\pipe\\" + name + "-" + *user_text);

  // Opening it takes the waiting instance, whose security is the pipe's.
  HANDLE pipe =
      CreateFileW(std::filesystem::path(*address).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  // After the call below, dacl points into the memory of descriptor, and entry, ace and allowed
  // point further into it. That is why descriptor is freed only after the last comparison, while
  // the pipe handle can be closed at once.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read =
      GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor);
  CloseHandle(pipe);
  ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
  // With exactly one entry, checking that entry settles who gets in; a second one could admit
  // somebody else unnoticed.
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // Masking first means every bit of full access has to be present, while further bits would not
  // fail the check.
  EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
  // The SID is stored inline at the end of the entry, and SidStart is merely its first DWORD, so
  // the address of that field is the address of the SID.
  const PSID allowed = const_cast<DWORD*>(&ace->SidStart);
  EXPECT_TRUE(EqualSid(allowed, user->sid())) << (sid_text(allowed) ? *sid_text(allowed) : "?");
  for (const char* other : {"S-1-1-0", "S-1-5-7", "S-1-5-32-545"}) {  // Everyone, Anonymous, Users
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidA(other, &sid));
    EXPECT_FALSE(EqualSid(allowed, sid)) << other;
    LocalFree(sid);
  }
  LocalFree(descriptor);
}

TEST(LocalChannel, OneProcessServesANameAndItsPlaceIsFreedWhenItGoes) {
  const std::string name = unique_name("serves");
  auto first = listen_on_channel(name);
  ASSERT_TRUE(first && first->listener) << (first ? "served elsewhere" : first.error);
  // Finding the name taken is a successful result without a listener, not an error, so callers can
  // tell it from a real failure.
  auto second = listen_on_channel(name);
  ASSERT_TRUE(second) << second.error;
  EXPECT_FALSE(second->listener);
  EXPECT_TRUE(second->served_elsewhere);
  // Another process is told the same.
  const std::wstring listen =
      L"\"" + test_helper_path().wstring() + L"\" listen " + std::filesystem::path(name).wstring();
  // The helper's exit status carries the answer: 0 when it is told the name is served, 3 when it
  // could serve the name itself. The same command is run again below, once the name is free.
  EXPECT_EQ(run_and_pump(listen, std::filesystem::current_path(), 30s), std::optional<DWORD>(0));

  // A client taking the waiting instance leaves the name served.
  auto accepted = std::async(std::launch::async, [&] { return accept_client(*first->listener); });
  auto client = connect_to_channel(name);
  ASSERT_TRUE(client) << client.error;
  auto server_end = accepted.get();
  ASSERT_TRUE(server_end) << server_end.error;
  EXPECT_TRUE(listen_on_channel(name)->served_elsewhere);

  // A pipe's name exists as long as any instance of it is open, and the accepted stream holds one.
  // Both ends are therefore closed before the listener is released and the name is asked for
  // again.
  close_stream(**client);
  close_stream(**server_end);
  first->listener.reset();  // as when its process ends
  auto third = listen_on_channel(name);
  ASSERT_TRUE(third) << third.error;
  EXPECT_TRUE(third->listener);
  // This process has to give the name up again, or the helper would report 0 instead of 3.
  third->listener.reset();
  EXPECT_EQ(run_and_pump(listen, std::filesystem::current_path(), 30s), std::optional<DWORD>(3));

  // Connecting to a name without a server has to fail promptly rather than wait for one to appear.
  const auto started = std::chrono::steady_clock::now();
  auto nobody = connect_to_channel(unique_name("nobody"));
  ASSERT_FALSE(nobody);
  EXPECT_NE(nobody.error.find("nothing serves"), std::string::npos) << nobody.error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST(LocalChannel, BytesCrossBothWaysAndAReadThatTimesOutLosesNothing) {
  Pair pair = connected_pair(unique_name("bytes"));
  ASSERT_TRUE(pair.server && pair.client);
  std::uint8_t buffer[16];
  const auto started = std::chrono::steady_clock::now();
  auto nothing = read_from_stream(*pair.server, buffer, 300ms);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error, "the other end sent nothing in time");
  // The lower bound allows 50 ms for coarse timers, and the upper one leaves room for a busy
  // machine.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 3s);

  // A timed-out read left pending in the pipe would swallow these bytes, and the next read would
  // miss them.
  ASSERT_TRUE(write_to_stream(*pair.client, bytes_of("ping"), 1s));
  EXPECT_EQ(read_text(*pair.server, 4), "ping");
  // More than the pipe holds at once, read while it is written.
  const std::string large(1 << 20, 'k');
  // The reader must already be running: the write of 1,048,576 bytes cannot finish until somebody
  // drains the pipe, and would otherwise time out. With a 4096-byte buffer that takes at least 256
  // reads.
  auto reader = std::async(std::launch::async, [&] { return read_text(*pair.client, large.size()); });
  ASSERT_TRUE(write_to_stream(*pair.server, bytes_of(large), 3s));
  EXPECT_EQ(reader.get(), large);

  // Closing one end is the other's end of stream, and its writes fail.
  close_stream(*pair.client);
  // End of stream is a successful read of zero bytes, unlike the timeout above, which is an error.
  auto end = read_from_stream(*pair.server, buffer, 3s);
  ASSERT_TRUE(end) << end.error;
  EXPECT_EQ(*end, 0u);
  EXPECT_FALSE(write_to_stream(*pair.server, bytes_of("late"), 1s));
}

TEST(LocalChannel, CloseStreamWakesAWaitingReadAndWrite) {
  Pair pair = connected_pair(unique_name("wake"));
  ASSERT_TRUE(pair.server && pair.client);
  // Without a timeout, only data or a close can end this read, and the client sends nothing.
  auto reading = std::async(std::launch::async, [&] {
    std::uint8_t buffer[16];
    return read_from_stream(*pair.server, buffer, std::nullopt);
  });
  // The client reads nothing, so a large write fills the pipe and waits.
  const std::string large(4 << 20, 'w');
  auto writing = std::async(std::launch::async, [&] { return write_to_stream(*pair.server, bytes_of(large), 60s); });
  // Both calls have to be waiting before the close, or the test would prove nothing. The second
  // check needs no wait of its own, since 300 ms have already passed.
  EXPECT_EQ(reading.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(writing.wait_for(0ms), std::future_status::timeout);

  const auto closed_at = std::chrono::steady_clock::now();
  close_stream(*pair.server);
  // Three seconds is far below the write's own 60 s timeout, so a return in this time comes from
  // the close.
  ASSERT_EQ(reading.wait_for(3s), std::future_status::ready);
  ASSERT_EQ(writing.wait_for(3s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 3s);
  auto read = reading.get();
  ASSERT_TRUE(read) << read.error;
  // The read ends as an ordinary end of stream, while the interrupted write reports failure
  // because not all its bytes got through.
  EXPECT_EQ(*read, 0u);
  EXPECT_FALSE(writing.get());
  // The client sees the end once it has read what got through.
  EXPECT_LT(read_text(*pair.client, large.size()).size(), large.size());
}

TEST(LocalChannel, AWriteThePeerNeverTakesTimesOut) {
  Pair pair = connected_pair(unique_name("stall"));
  ASSERT_TRUE(pair.server && pair.client);
  // 4,194,304 bytes are more than the pipe takes in while the server end reads nothing, so the
  // write gets stuck partway.
  const std::string large(4 << 20, 's');
  const auto started = std::chrono::steady_clock::now();
  const Status written = write_to_stream(*pair.client, bytes_of(large), 300ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error, "the other end took nothing in time");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

namespace {

// A server that answers "echo" with its arguments and remembers who left
// and why. Its threads outlive the test, so what they touch is shared.
struct Echo {
  // Set by serve() once the server has started. The lock guards only the list of reasons; the
  // client id is atomic and needs no lock.
  std::shared_ptr<ChannelServer> server;
  std::mutex lock;
  std::vector<std::string> gone;
  std::atomic<ClientId> last_client{0};
};

// Runs an echo server on a name unique to each test. A test calls serve() first and then connects
// clients; the handlers record what happens in the shared Echo, which the test reads back through
// gone() and last_client.
class LocalChannelOverPipe : public ::testing::Test {
 protected:
  std::string name = unique_name("echo");
  std::shared_ptr<Echo> echo = std::make_shared<Echo>();

  void serve(std::chrono::milliseconds stall) {
    auto listening = listen_on_channel(name);
    // A fatal failure here returns only from serve(), not from the test, which is why tests check
    // echo->server after calling it.
    ASSERT_TRUE(listening && listening->listener) << (listening ? "served elsewhere" : listening.error);
    ChannelServerConfig config;
    config.commands = {"echo"};
    config.stall = stall;
    ChannelServerHandlers handlers;
    // Echo holds the server, so handlers owning Echo in turn could keep both alive for good. With
    // a weak pointer, a late call after the test finds nothing and does nothing.
    std::weak_ptr<Echo> weak = echo;
    handlers.request = [weak](ClientId client, ChannelRequest request) {
      if (auto state = weak.lock()) {
        // Stored before the answer goes out, so a test that has its answer can already use the id
        // to send to that client.
        state->last_client = client;
        answer_client(*state->server, client, request.id, Result<std::string>::ok(request.args.dump()));
      }
    };
    handlers.gone = [weak](ClientId, const std::string& why) {
      if (auto state = weak.lock()) {
        std::lock_guard guard(state->lock);
        state->gone.push_back(why);
      }
    };
    auto started = start_channel_server(listening->listener, config, handlers);
    ASSERT_TRUE(started) << started.error;
    echo->server = *started;
  }

  // Returns a copy made under the lock, so a test can inspect it while the server's threads add
  // more.
  std::vector<std::string> gone() {
    std::lock_guard guard(echo->lock);
    return echo->gone;
  }

  void expect_still_serving() {
    auto other = connect_channel_client(name, {});
    ASSERT_TRUE(other) << other.error;
    auto answer = call_resident(**other, "echo", {{"still", true}}, 3s);
    ASSERT_TRUE(answer) << answer.error;
    EXPECT_EQ(*answer, R"({"still":true})");
  }
};

}  // namespace

TEST_F(LocalChannelOverPipe, CallsAreAnsweredAndEventsArriveInOrder) {
  serve(10s);
  ASSERT_TRUE(echo->server);
  std::mutex events_lock;
  std::vector<std::string> events;
  std::promise<std::string> control;
  ChannelClientHandlers handlers;
  // The handlers refer to locals of this test, so the client is closed at the end while those
  // still exist.
  handlers.event = [&](ChannelEvent event) {
    std::lock_guard guard(events_lock);
    events.push_back(event.event + " " + event.payload);
  };
  handlers.control = [&](ChannelControl c) { control.set_value(c.control); };
  auto window = connect_channel_client(name, handlers);
  ASSERT_TRUE(window) << window.error;
  auto answer = call_resident(**window, "echo", {{"volume", 0.25}, {"name", "ключ"}}, 3s);
  ASSERT_TRUE(answer) << answer.error;
  // The JSON library keeps object keys sorted, so name comes before volume although it was sent
  // second. The Cyrillic value shows that text beyond ASCII survives the round trip.
  EXPECT_EQ(*answer, R"({"name":"ключ","volume":0.25})");
  // Only "echo" is in the configured commands, so the call is refused by name.
  auto refused = call_resident(**window, "rm_rf", nlohmann::json::object(), 3s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, R"(Command "rm_rf" does not exist.)");

  // The control message goes last on the same connection, so when it arrives the hundred events
  // should have arrived too, and no sleep is needed before counting them.
  for (int i = 0; i < 100; ++i) send_to_client(*echo->server, echo->last_client, event_text("key", std::to_string(i)));
  send_to_client(*echo->server, echo->last_client, control_text("show"));
  auto shown = control.get_future();
  ASSERT_EQ(shown.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(shown.get(), "show");
  {
    std::lock_guard guard(events_lock);
    // The size check is fatal because front() and back() on an empty vector are undefined.
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front(), "key 0");
    EXPECT_EQ(events.back(), "key 99");
  }
  close_channel_client(**window);
}

TEST_F(LocalChannelOverPipe, ClientsThatBreakTheRulesAreDroppedAndTheServerGoesOn) {
  // The short stall lets the silent and half-sent cases run out well within the 3 s waits below.
  serve(300ms);
  ASSERT_TRUE(echo->server);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // A frame starts with its length in four bytes, lowest first. 01 00 00 02 announces 33,554,433
  // bytes, over the limit of 16,777,216; 40 00 00 00 announces 64, of which only the six of {"id":
  // follow. The explicit string lengths, 4 and 10, keep the zero bytes that would otherwise end
  // the literal.
  const std::vector<Case> cases = {
      {"garbage", encode_frame("this is no JSON"), "not JSON"},
      {"oversized", std::string("\x01\x00\x00\x02", 4), "larger than 16 MiB"},
      {"half a frame", std::string("\x40\x00\x00\x00{\"id\":", 10), "stopped in the middle"},
      {"half a frame after a whole one",
       encode_frame(request_text(1, "echo", nlohmann::json::object())) + std::string("\x40\x00\x00\x00{\"id\":", 10),
       "stopped in the middle"},
      {"nothing at all", "", "sent no message"},
  };
  for (const Case& c : cases) {
    const std::size_t before = gone().size();
    auto stream = connect_to_channel(name);
    ASSERT_TRUE(stream) << stream.error;
    ASSERT_TRUE(write_to_stream(**stream, bytes_of(c.bytes), 1s)) << c.name;
    // The server closes it: the raw end reads to its end.
    std::uint8_t byte[64];
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Only a successful read of zero bytes counts as closed. Timeouts are retried, and in the case
    // with a whole frame first, the echo's answer is read and passed over.
    while (!ended && std::chrono::steady_clock::now() < until) {
      auto count = read_from_stream(**stream, byte, 100ms);
      ended = count && *count == 0;
    }
    EXPECT_TRUE(ended) << c.name;
    // The server says who left just after it closes the connection.
    const auto said_by = std::chrono::steady_clock::now() + 3s;
    while (gone().size() == before && std::chrono::steady_clock::now() < said_by) std::this_thread::sleep_for(10ms);
    const auto reasons = gone();
    // Exactly one new reason is expected, so the last entry is the one for this client.
    ASSERT_EQ(reasons.size(), before + 1) << c.name;
    EXPECT_NE(reasons.back().find(c.why), std::string::npos) << c.name << ": " << reasons.back();
    expect_still_serving();
  }
}

TEST_F(LocalChannelOverPipe, CallsWaitingOnAResidentThatGoesReturnAtOnce) {
  // The test serves the name itself instead of calling serve(), because it needs a resident that
  // never answers.
  auto listening = listen_on_channel(name);
  ASSERT_TRUE(listening && listening->listener);
  std::promise<std::string> closed;
  ChannelClientHandlers handlers;
  handlers.closed = [&](const std::string& why) { closed.set_value(why); };
  // A resident that takes the request and never answers, then goes.
  std::thread resident([&] {
    auto stream = accept_client(*listening->listener);
    ASSERT_TRUE(stream) << stream.error;
    std::uint8_t bytes[256];
    (void)read_from_stream(**stream, bytes, 3s);
    close_stream(**stream);
  });
  auto window = connect_channel_client(name, handlers);
  ASSERT_TRUE(window) << window.error;
  const auto started = std::chrono::steady_clock::now();
  // The call may wait 30 s, so returning within 5 s shows that the closed connection ended it, not
  // its timeout.
  auto answer = call_resident(**window, "get_state", nlohmann::json::object(), 30s);
  resident.join();
  EXPECT_FALSE(answer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The promise keeps its value, so asking for the future works even if the closed handler has
  // already run.
  auto why = closed.get_future();
  ASSERT_EQ(why.wait_for(3s), std::future_status::ready);
}
