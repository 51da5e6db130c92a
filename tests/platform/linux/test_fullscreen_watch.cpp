// The X11 full-screen watch: its rule case by case, then the watch itself on
// a private X server, first with the test playing the window manager's part
// (setting the EWMH properties itself), then under openbox, which honours a
// client's request for full screen.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fullscreen_watch.h"
#include "platform/linux/fullscreen_watch_linux.h"

// Last: Xlib defines `Status` as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

// The private server's one screen has this size, so a window of 1280x800 at 0,0 covers it exactly.
constexpr int WIDTH = 1280, HEIGHT = 800;

TEST(FullscreenRule, DecidesFromTheActiveWindowsFacts) {
  const ScreenRect monitors[] = {{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  // Each case starts from an existing 640x480 window that covers neither monitor and changes only
  // the facts it tests.
  auto facts = [](auto change) {
    ActiveWindowFacts f;
    f.exists = true;
    f.area = {100, 100, 640, 480};
    change(f);
    return f;
  };
  struct Case {
    const char* name;
    ActiveWindowFacts facts;
    bool fullscreen;
  };
  const Case cases[] = {
      {"no active window", ActiveWindowFacts{}, false},
      {"an ordinary window", facts([](auto&) {}), false},
      {"_NET_WM_STATE_FULLSCREEN", facts([](auto& f) { f.fullscreen_state = true; }), true},
      {"full screen but ours", facts([](auto& f) { f.fullscreen_state = f.own = true; }), false},
      {"covers the first monitor, no frame", facts([](auto& f) {
         f.area = {0, 0, 1280, 800};
       }),
       true},
      {"covers the second monitor, no frame", facts([](auto& f) {
         // The second monitor starts at x = 1280, so position has to match as well as size.
         f.area = {1280, 0, 1920, 1080};
       }),
       true},
      {"larger than a monitor, no frame", facts([](auto& f) {
         // This spans -10 to 1290 across and -10 to 810 down, so a window counts when it contains
         // a monitor, not only when it equals one.
         f.area = {-10, -10, 1300, 820};
       }),
       true},
      {"covers a monitor inside a frame", facts([](auto& f) {
         f.area = {0, 0, 1280, 800};
         f.decorated = true;
       }),
       false},
      {"covers a monitor but ours", facts([](auto& f) {
         f.area = {0, 0, 1280, 800};
         f.own = true;
       }),
       false},
      {"one pixel short of a monitor", facts([](auto& f) {
         f.area = {0, 0, 1280, 799};
       }),
       false},
      {"across two monitors, covering neither", facts([](auto& f) {
         // This is as large as the first monitor but spans x 640 to 1920, so it holds only half of
         // the first and a third of the second monitor's width.
         f.area = {640, 0, 1280, 800};
       }),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fullscreen_in_front(c.facts, monitors), c.fullscreen) << c.name;
  // With no monitors there is nothing to cover, so an area that counted above no longer does.
  EXPECT_FALSE(is_fullscreen_in_front(facts([](auto& f) { f.area = {0, 0, 1280, 800}; }), {}));
}

// A private X server for this file, so the properties it sets and the window
// manager it starts disturb no other test.
class PrivateDisplay {
 public:
  // With -displayfd the server picks a free display number and writes it to the pipe with a
  // newline once it is ready. Reading that line therefore both finds the name and waits for the
  // start. After any failure name_ stays empty, which SetUp checks.
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24";
    // -noreset: each test closes its connections, and a server resetting after
    // its last client refuses the next test's connection for a moment.
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                          screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
    // A failed spawn sets server_ back to 0, so the read loop is skipped and the destructor has no
    // process to kill.
    if (posix_spawnp(&server_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) server_ = 0;
    // The parent's copy of the write end must go before the read: while it is open, a server that
    // dies early would never cause an end of file and the loop would block.
    close(fds[1]);
    std::string number;
    char c;
    while (server_ != 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() {
    if (server_ == 0) return;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = 0;
  std::string name_;
};

// One server lasts for the whole suite, while each test has its own connection, watch and list of
// answers. A test changes windows and properties through x, then turns the GLib loop with
// answers_reach or stays_silent so that the watch can respond.
class Watch : public ::testing::Test {
 protected:
  static inline PrivateDisplay* server = nullptr;
  static void SetUpTestSuite() {
    server = new PrivateDisplay;
    // start_fullscreen_watch takes no display name, so the server is named through the
    // environment, which is also passed on to openbox.
    if (!server->name().empty()) setenv("DISPLAY", server->name().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  Display* x = nullptr;
  Window root = 0;
  std::vector<bool> answers;
  std::shared_ptr<FullscreenWatch> watch;

  void SetUp() override {
    ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
    x = XOpenDisplay(server->name().c_str());
    ASSERT_NE(x, nullptr);
    root = DefaultRootWindow(x);
  }
  void TearDown() override {
    // The watch's callback writes into this fixture, so it is stopped before the fixture goes.
    // After StopsTellingOnceStopped this is a second stop of the same watch, so stopping has to be
    // repeatable.
    if (watch) stop_fullscreen_watch(*watch);
    if (x == nullptr) return;
    // The server does not reset between tests, so a property on the root outlives the connection.
    // Left in place, it would still name this test's window when the next watch starts.
    XDeleteProperty(x, root, atom("_NET_ACTIVE_WINDOW"));
    XCloseDisplay(x);
  }

  Atom atom(const char* name) { return XInternAtom(x, name, False); }

  void start() {
    auto started = start_fullscreen_watch([this](bool fullscreen) { answers.push_back(fullscreen); });
    ASSERT_TRUE(started) << started.error;
    watch = *started;
  }

  // Runs the GLib main loop, as the program's main thread does, until the
  // watch has given `count` answers; how long that took.
  std::optional<std::chrono::milliseconds> answers_reach(std::size_t count, std::chrono::milliseconds limit = 3s) {
    const auto begin = std::chrono::steady_clock::now();
    // The count is the total since the start, first answer included, so callers ask for 2, then 3,
    // then 4. The loop is turned without blocking, otherwise a silent watch would keep the time
    // limit from being checked.
    while (answers.size() < count) {
      if (std::chrono::steady_clock::now() - begin > limit) return std::nullopt;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  }
  // Runs the loop a while and answers whether anything was said.
  bool stays_silent(std::chrono::milliseconds span = 300ms) {
    const std::size_t before = answers.size();
    // Running into the time limit is the good outcome here, so a passing call always takes the
    // whole span.
    return !answers_reach(before + 1, span);
  }

  Window window(int x0, int y0, int width, int height) {
    // The border width is 0, so the window covers exactly the area given.
    const Window w = XCreateSimpleWindow(x, root, x0, y0, width, height, 0, 0, 0);
    XMapWindow(x, w);
    // XSync returns once the server has handled the requests, so the change is in place before the
    // loop is turned.
    XSync(x, False);
    return w;
  }
  void set_atoms(Window w, const char* property, std::vector<Atom> values) {
    // For format 32 Xlib reads an array of C longs, 8 bytes each on 64-bit Linux, so the values
    // must be Atom or long and not 32-bit integers. An empty list leaves the property in place
    // with no items.
    XChangeProperty(x, w, atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x, False);
  }
  void set_cardinals(Window w, const char* property, std::vector<long> values) {
    XChangeProperty(x, w, atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x, False);
  }
  void make_active(Window w) {
    XChangeProperty(x, root, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&w), 1);
    XSync(x, False);
  }
};

TEST_F(Watch, FollowsTheActiveWindowAndItsFullScreenState) {
  start();
  ASSERT_EQ(answers, std::vector<bool>{false});  // the first answer comes at once

  const Window game = window(10, 10, 400, 300);
  set_atoms(game, "_NET_WM_STATE", {atom("_NET_WM_STATE_FULLSCREEN")});
  EXPECT_TRUE(stays_silent());  // full screen, but not in front
  make_active(game);
  const auto entered = answers_reach(2);
  ASSERT_TRUE(entered);
  EXPECT_EQ(answers.back(), true);

  // The window stays active and only its state is emptied, so this answer comes from the property
  // change alone.
  set_atoms(game, "_NET_WM_STATE", {});
  const auto left = answers_reach(3);
  ASSERT_TRUE(left);
  EXPECT_EQ(answers.back(), false);
  std::printf("full-screen watch: entering noticed in %lld ms, leaving in %lld ms\n",
              static_cast<long long>(entered->count()), static_cast<long long>(left->count()));

  set_atoms(game, "_NET_WM_STATE", {atom("_NET_WM_STATE_FULLSCREEN")});
  ASSERT_TRUE(answers_reach(4));
  const Window editor = window(50, 50, 300, 200);
  // The game keeps its full-screen state, so the change to false depends only on which window is
  // active.
  make_active(editor);  // another window comes in front
  ASSERT_TRUE(answers_reach(5));
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true, false}));
  make_active(game);
  ASSERT_TRUE(answers_reach(6));
  // No window manager runs here to update _NET_ACTIVE_WINDOW, so the root still names the
  // destroyed window and the watch has to notice that it is gone.
  XDestroyWindow(x, game);  // the game ends while in front
  XSync(x, False);
  ASSERT_TRUE(answers_reach(7));
  EXPECT_EQ(answers.back(), false);
}

TEST_F(Watch, AWindowCoveringTheScreenWithoutAFrameCountsAndOursNeverDoes) {
  start();
  const Window borderless = window(0, 0, WIDTH, HEIGHT);
  make_active(borderless);
  ASSERT_TRUE(answers_reach(2));
  EXPECT_EQ(answers.back(), true);
  // The extents are left, right, top and bottom, so this is a frame with a 24-pixel title bar. All
  // zeros, as set next, count as no frame.
  set_cardinals(borderless, "_NET_FRAME_EXTENTS", {0, 0, 24, 0});  // a window manager framed it
  ASSERT_TRUE(answers_reach(3));
  EXPECT_EQ(answers.back(), false);
  set_cardinals(borderless, "_NET_FRAME_EXTENTS", {0, 0, 0, 0});
  ASSERT_TRUE(answers_reach(4));
  // At 1280x760 the window is 40 rows short of the screen.
  XResizeWindow(x, borderless, WIDTH, HEIGHT - 40);  // back to a window
  XSync(x, False);
  ASSERT_TRUE(answers_reach(5));
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false, true, false}));

  const Window own = window(0, 0, WIDTH, HEIGHT);
  // The process id marks the window as ours. It and the state are set before the window becomes
  // active, so the watch never sees it in front as a stranger's.
  set_cardinals(own, "_NET_WM_PID", {static_cast<long>(getpid())});
  set_atoms(own, "_NET_WM_STATE", {atom("_NET_WM_STATE_FULLSCREEN")});
  make_active(own);
  // The last answer was false, and the watch speaks only when its answer changes, so silence means
  // that it is still false.
  EXPECT_TRUE(stays_silent());
}

TEST_F(Watch, StopsTellingOnceStopped) {
  start();
  stop_fullscreen_watch(*watch);
  const Window game = window(0, 0, WIDTH, HEIGHT);
  // This window covers the screen without a frame, which a running watch would report as true.
  make_active(game);
  EXPECT_TRUE(stays_silent());
  EXPECT_EQ(answers, std::vector<bool>{false});
}

// openbox does what the game asks: full screen on request, and out again.
TEST_F(Watch, UnderOpenboxAFullScreenRequestIsNoticed) {
  pid_t wm = 0;
  const char* argv[] = {"openbox", "--sm-disable", nullptr};
  ASSERT_EQ(posix_spawnp(&wm, "openbox", nullptr, nullptr, const_cast<char**>(argv), environ), 0)
      << "openbox is missing: run scripts/install-deps.sh";
  // Every way out after the spawn has to call this, or openbox would keep running on the server
  // shared by the suite.
  const auto stop_wm = [wm] {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  };
  // The window manager is up once it names itself on the root.
  const auto begin = std::chrono::steady_clock::now();
  for (;;) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &after, &data);
    if (data) XFree(data);
    // The count stays 0 while the property is absent and is 1 once it holds a window.
    if (count == 1) break;
    if (std::chrono::steady_clock::now() - begin > 10s) {
      stop_wm();
      FAIL() << "openbox did not start";
    }
    g_usleep(20 * 1000);
  }

  start();
  const Window game = window(100, 100, 400, 300);
  XStoreName(x, game, "A game");
  XSync(x, False);
  // What a client asks of the window manager: activate, then full screen (EWMH).
  auto ask = [&](const char* message, long a, long b) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = game;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    // The slots depend on the message: _NET_ACTIVE_WINDOW takes the source and a time,
    // _NET_WM_STATE an action (1 adds, 0 removes) and the state. The last slot is the source for a
    // state request, where 1 means an ordinary application.
    event.xclient.data.l[0] = a;
    event.xclient.data.l[1] = b;
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1;
    // A window manager listens on the root with these masks, so the event goes there and names the
    // game only in its window field.
    XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x, False);
  };
  ask("_NET_ACTIVE_WINDOW", 1, CurrentTime);
  EXPECT_TRUE(stays_silent(500ms));  // framed and in front, not full screen
  ask("_NET_WM_STATE", 1, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")));
  const auto entered = answers_reach(answers.size() + 1);
  ask("_NET_WM_STATE", 0, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")));
  const auto left = answers_reach(answers.size() + 1);
  // This comes before the asserts because a failed one returns from the test at once.
  stop_wm();
  ASSERT_TRUE(entered);
  ASSERT_TRUE(left);
  EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
  std::printf("under openbox: full screen noticed in %lld ms, its end in %lld ms\n",
              static_cast<long long>(entered->count()), static_cast<long long>(left->count()));
}

}  // namespace
