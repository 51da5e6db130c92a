// Both ends of the channel over the real local channel: calls and answers,
// events, and clients that break the rules dropped while the rest go on.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/child_process.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// A server that answers "echo" with its arguments and remembers who left and why.
struct EchoServer {
  // The request handler dereferences this, so clients may connect only after serve() has set it.
  std::shared_ptr<ChannelServer> server;
  // Guards gone, which the server's handler fills while the test reads it.
  std::mutex lock;
  std::vector<std::string> gone;
  // Set before the answer is sent, so once a call has returned a test can send events to the
  // client that made it.
  std::atomic<ClientId> last_client{0};
};

class Channel : public ::testing::Test {
 protected:
  TempFolder runtime;
  std::string name = "plinkmoor-test-channel";
  EchoServer echo;

  // The channel's folder is made under XDG_RUNTIME_DIR, so this must be set before any listen or
  // connect. Each test gets a folder of its own.
  void SetUp() override { set_environment("XDG_RUNTIME_DIR", runtime.path.string()); }

  // The stall is how long a client may stay silent or leave a frame unfinished before it is
  // dropped. The default outlasts the 3 s calls of the tests.
  void serve(std::chrono::milliseconds stall = 10s) {
    auto listening = listen_on_channel(name);
    ASSERT_TRUE(listening) << listening.error;
    // Listening can succeed without a listener, when another holder already serves the name, so
    // both are checked.
    ASSERT_TRUE(listening->listener);
    ChannelServerConfig config;
    // The handler below would answer a command of any name; it is this list that makes the server
    // refuse the others.
    config.commands = {"echo"};
    config.stall = stall;
    ChannelServerHandlers handlers;
    handlers.request = [this](ClientId client, ChannelRequest request) {
      echo.last_client = client;
      answer_client(*echo.server, client, request.id, Result<std::string>::ok(request.args.dump()));
    };
    handlers.gone = [this](ClientId, const std::string& why) {
      std::lock_guard guard(echo.lock);
      echo.gone.push_back(why);
    };
    auto server = start_channel_server(listening->listener, config, handlers);
    ASSERT_TRUE(server) << server.error;
    echo.server = *server;
  }

  // Returns null after recording the failure, so callers check the pointer before they use it.
  std::shared_ptr<ChannelClient> client(ChannelClientHandlers handlers = {}) {
    auto connected = connect_channel_client(name, std::move(handlers));
    EXPECT_TRUE(connected) << connected.error;
    return connected ? *connected : nullptr;
  }

  // A raw connection that sends `bytes` as they are.
  std::shared_ptr<ChannelStream> raw(const std::string& bytes) {
    auto stream = connect_to_channel(name);
    EXPECT_TRUE(stream) << stream.error;
    if (!stream) return nullptr;
    EXPECT_TRUE(
        write_to_stream(**stream, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 1s));
    return *stream;
  }

  // Whether the server closes the raw connection within `limit`.
  static bool closed_by_server(ChannelStream& stream, std::chrono::milliseconds limit = 3s) {
    // What the server sends is read and thrown away; only a read of zero bytes, the end of the
    // stream, counts as closed. Each read waits 100 ms at most, so the limit is checked again and
    // again.
    std::uint8_t byte[4096];
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto count = read_from_stream(stream, byte, 100ms);
      if (count && *count == 0) return true;
    }
    return false;
  }

  std::vector<std::string> gone() {
    std::lock_guard guard(echo.lock);
    return echo.gone;
  }

  // Uses a new connection and a whole round trip, which shows that the server still accepts
  // clients as well as answers them.
  void expect_still_serving() {
    auto other = client();
    ASSERT_TRUE(other);
    auto answer = call_resident(*other, "echo", {{"still", true}}, 3s);
    ASSERT_TRUE(answer) << answer.error;
    EXPECT_EQ(*answer, R"({"still":true})");
  }
};

TEST_F(Channel, CallsAreAnsweredAndEventsArriveInOrder) {
  serve();
  std::mutex lock;
  std::vector<std::string> events;
  std::promise<std::string> control;
  ChannelClientHandlers handlers;
  handlers.event = [&](ChannelEvent event) {
    std::lock_guard guard(lock);
    events.push_back(event.event + " " + event.payload);
  };
  handlers.control = [&](ChannelControl c) { control.set_value(c.control); };
  auto window = client(handlers);
  ASSERT_TRUE(window);
  // This call also fills last_client, which the events below are addressed to.
  auto answer = call_resident(*window, "echo", {{"volume", 0.25}}, 3s);
  ASSERT_TRUE(answer) << answer.error;
  EXPECT_EQ(*answer, R"({"volume":0.25})");
  auto refused = call_resident(*window, "rm_rf", {}, 3s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, R"(Command "rm_rf" does not exist.)");

  for (int i = 0; i < 100; ++i) send_to_client(*echo.server, echo.last_client, event_text("key", std::to_string(i)));
  // Sent last on the same connection, so its arrival means that the 100 events before it have been
  // delivered and can be counted.
  send_to_client(*echo.server, echo.last_client, control_text("show"));
  auto shown = control.get_future();
  ASSERT_EQ(shown.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(shown.get(), "show");
  std::lock_guard guard(lock);
  ASSERT_EQ(events.size(), 100u);
  EXPECT_EQ(events.front(), "key 0");
  EXPECT_EQ(events.back(), "key 99");
}

TEST_F(Channel, ClientsThatBreakTheRulesAreDroppedAndTheServerGoesOn) {
  // A short stall, so that the half frame and the silent client are dropped well within the 3 s
  // closed_by_server() waits.
  serve(300ms);
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // A frame opens with its length in four bytes, lowest first. The oversized one announces
  // 33554433 bytes and is refused on that alone; the half frame announces 64 and brings 6. Both
  // strings give their size because they contain zero bytes, which would otherwise end them.
  const std::vector<Case> cases = {
      {"garbage", encode_frame("this is no JSON"), "not JSON"},
      {"oversized", std::string("\x01\x00\x00\x02", 4), "larger than 16 MiB"},
      {"half a frame", std::string("\x40\x00\x00\x00{\"id\":", 10), "stopped in the middle"},
      {"nothing at all", "", "sent no message"},
      {"a stray answer", encode_frame(R"({"id":1,"result":true})"), "other than a request"},
  };
  for (const Case& c : cases) {
    // Taken before the connection is made, so that the reason read below belongs to this case and
    // not to an earlier one.
    const std::size_t before = gone().size();
    auto stream = raw(c.bytes);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(closed_by_server(*stream)) << c.name;
    // The server says who left just after it closes the connection.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (gone().size() == before && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(gone().size(), before + 1) << c.name;
    EXPECT_NE(gone().back().find(c.why), std::string::npos) << c.name << ": " << gone().back();
    expect_still_serving();
  }
}

TEST_F(Channel, OneProcessServesANameAndItsPlaceIsFreedWhenItGoes) {
  auto first = listen_on_channel(name);
  ASSERT_TRUE(first) << first.error;
  ASSERT_TRUE(first->listener);
  auto second = listen_on_channel(name);
  ASSERT_TRUE(second) << second.error;
  // A name already served is no error: the call succeeds, gives no listener and says why.
  EXPECT_FALSE(second->listener);
  EXPECT_TRUE(second->served_elsewhere);
  first->listener.reset();  // as when its process ends
  auto third = listen_on_channel(name);
  ASSERT_TRUE(third) << third.error;
  EXPECT_TRUE(third->listener);
  EXPECT_FALSE(connect_channel_client("plinkmoor-test-nobody", {}));
}

TEST_F(Channel, TheFolderIsTheUsersAlone) {
  serve();
  auto address = channel_address(name);
  ASSERT_TRUE(address) << address.error;
  const auto folder = std::filesystem::path(*address).parent_path();
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A folder of the name that others may enter is not used.
  std::filesystem::create_directory(runtime.path / "open-folder");
  // The folder bears the channel's name, so listening finds it already there, open to others, and
  // must refuse it instead of using it.
  std::filesystem::permissions(runtime.path / "open-folder", std::filesystem::perms::all);
  auto refused = listen_on_channel("open-folder");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error.find("is not this user's own"), std::string::npos) << refused.error;
}

TEST_F(Channel, AnotherUsersClientGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  serve();
  auto address = channel_address(name);
  ASSERT_TRUE(address);
  // The runtime folder must be passable for the other user to reach the channel's folder at all.
  std::filesystem::permissions(runtime.path, std::filesystem::perms::all);
  // The child has only the forking thread, without the server's. It leaves through _exit so that
  // it runs neither the fixture's teardown nor the rest of the tests.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. Status 3 means
    // the switch failed, 1 that the channel was reached and 0 that it was refused, so a failed
    // switch cannot pass as a refusal.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto stream = connect_to_channel(name);
    ::_exit(stream ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to judge, so that is ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user reached the channel";
  expect_still_serving();
}

TEST_F(Channel, CallsWaitingOnAResidentThatGoesReturnAtOnce) {
  // Only a listener, with no server behind it: the thread below plays the resident by hand.
  auto listening = listen_on_channel(name);
  ASSERT_TRUE(listening && listening->listener);
  std::promise<std::string> closed;
  ChannelClientHandlers handlers;
  handlers.closed = [&](const std::string& why) { closed.set_value(why); };
  // A resident that takes the request and never answers, then goes.
  std::shared_ptr<ChannelStream> accepted;
  std::thread resident([&] {
    auto stream = accept_client(*listening->listener);
    ASSERT_TRUE(stream);
    accepted = *stream;
    std::uint8_t bytes[256];
    (void)read_from_stream(*accepted, bytes, 3s);
    // Closes only after the read has returned, so that the call is normally already waiting for
    // its answer.
    close_stream(*accepted);
  });
  auto window = client(handlers);
  ASSERT_TRUE(window);
  const auto started = std::chrono::steady_clock::now();
  // The call may wait 30 s but must return within 5 s, so it has to be the closed connection that
  // ends it and not its own time limit.
  auto answer = call_resident(*window, "get_state", {}, 30s);
  resident.join();
  EXPECT_FALSE(answer);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  auto why = closed.get_future();
  ASSERT_EQ(why.wait_for(3s), std::future_status::ready);
}

TEST(ChildProcess, HowAChildEndedIsTold) {
  struct Case {
    std::vector<std::string> arguments;
    bool clean;
    const char* description;
  };
  // The shell's $$ is its own process id, so the last child kills itself and has a signal to
  // report instead of a status.
  const std::vector<Case> cases = {
      {{"-c", "exit 0"}, true, "exited with status 0"},
      {{"-c", "exit 3"}, false, "exited with status 3"},
      {{"-c", "kill -9 $$"}, false, "was ended by signal 9"},
  };
  for (const Case& c : cases) {
    std::promise<ChildEnd> ended;
    auto pid = start_child_process("/bin/sh", c.arguments, [&](ChildEnd end) { ended.set_value(end); });
    ASSERT_TRUE(pid) << pid.error;
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(5s), std::future_status::ready);
    const ChildEnd told = end.get();
    EXPECT_EQ(told.clean, c.clean) << c.description;
    EXPECT_NE(told.description.find(c.description), std::string::npos) << told.description;
  }
  // A program that cannot be started is reported by the call itself. No child exists whose end
  // could be told, so no handler is given.
  EXPECT_FALSE(start_child_process("/nonexistent/plinkmoor-window", {}, nullptr));
}

}  // namespace
