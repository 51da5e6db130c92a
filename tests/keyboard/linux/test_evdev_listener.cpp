/*
 * Runs an EvdevListener against a temporary folder instead of the real input devices, mostly with
 * FIFOs as keyboards and mice. A test opens the listener, changes the folder or writes records
 * into a FIFO, and calls `serve_evdev_once` so that the listener takes in the change before the
 * open keyboards, recorded keys or permission verdict are checked. One test uses the kernel's own
 * system calls and, under root, a child process that has given up its privileges.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <filesystem>
#include <string>

#include "keyboard/linux/evdev_fixture.h"
#include "platform/linux/evdev_listener.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const KeyMessage A_DOWN{0x1E, false, false};

// A folder standing in for /dev/input: FIFOs for devices, capabilities by name.
struct InputFolder {
  TempFolder folder;

  fs::path add_device(const std::string& name, Capabilities capabilities) {
    capabilities_by_name()[name] = std::move(capabilities);
    const fs::path path = folder.path / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
  }
  EvdevListener listener() const { return EvdevListener{folder_system(), folder.path.string()}; }
};

// The writing end of a device FIFO, which a listener holds open for reading.
int device_writer(const fs::path& path) { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }

std::set<std::string> open_keyboards(const EvdevListener& listener) {
  std::set<std::string> names;
  for (const auto& [name, device] : listener.keyboards) names.insert(name);
  return names;
}

TEST(EvdevListener, OpensOnlyTheKeyboardsAndFollowsThemComingAndGoing) {
  // By default, writing to a FIFO with no reader kills the process; with the signal ignored, the
  // last write of this test returns -1 with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  InputFolder input;
  const fs::path first = input.add_device("event0", keyboard_capabilities());
  input.add_device("event1", mouse_capabilities());
  input.add_device("mouse0", keyboard_capabilities());  // not an event device
  EvdevListener listener = input.listener();
  ASSERT_TRUE(open_evdev_listener(listener));
  EXPECT_EQ(open_keyboards(listener), (std::set<std::string>{"event0"}));
  EXPECT_FALSE(evdev_permission_denied(listener));

  const KeySink sink = recording_sink();
  const int first_writer = device_writer(first);
  // Opening a FIFO for writing with O_NONBLOCK fails when nobody has it open for reading, so
  // success already shows that the listener holds the node.
  ASSERT_GE(first_writer, 0);
  write_records(first_writer, {key_record(KEY_A, 1), sync_record()});
  serve_evdev_once(listener, sink, 2000);
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN}));

  // Plugged in later.
  const fs::path second = input.add_device("event5", keyboard_capabilities());
  serve_evdev_once(listener, sink, 2000);
  EXPECT_EQ(open_keyboards(listener), (std::set<std::string>{"event0", "event5"}));
  const int second_writer = device_writer(second);
  ASSERT_GE(second_writer, 0);
  write_records(second_writer, {key_record(KEY_A, 0), key_record(KEY_B, 1)});
  serve_evdev_once(listener, sink, 2000);
  // The release of a key pressed on the other keyboard is not this one's.
  EXPECT_EQ(recording().keys, (std::vector<KeyMessage>{A_DOWN, {0x30, false, false}}));

  // Unplugged: closed, so nobody reads the node any more.
  fs::remove(first);
  serve_evdev_once(listener, sink, 2000);
  EXPECT_EQ(open_keyboards(listener), (std::set<std::string>{"event5"}));
  // Removing the node took away only its name; the writer's descriptor is still valid. The write
  // fails because the listener has closed the reading end.
  const input_event late = key_record(KEY_A, 1);
  EXPECT_EQ(::write(first_writer, &late, sizeof late), -1);
  EXPECT_EQ(errno, EPIPE);

  ::close(first_writer);
  ::close(second_writer);
  close_evdev_listener(listener);
}

// udev creates a node first and grants access a moment later.
TEST(EvdevListener, OpensAKeyboardOnceItsNodeBecomesReadable) {
  InputFolder input;
  const fs::path node = input.add_device("event3", keyboard_capabilities());
  fs::permissions(node, fs::perms::none);
  EvdevListener listener = input.listener();
  ASSERT_TRUE(open_evdev_listener(listener));
  EXPECT_TRUE(evdev_permission_denied(listener));

  // The change of mode is all that happens to the node after the listener opened, so a refused
  // keyboard has to be tried again without any new file appearing.
  fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  serve_evdev_once(listener, recording_sink(), 2000);
  EXPECT_EQ(open_keyboards(listener), (std::set<std::string>{"event3"}));
  EXPECT_FALSE(evdev_permission_denied(listener));
  close_evdev_listener(listener);
}

// A device the listener could not read and nothing else: the user may not
// read input devices. Every other folder leaves the listener to evdev.
TEST(EvdevListener, TellsWhenInputDevicesMayNotBeRead) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, bool>> devices;  // (name, readable); event* are keyboards
    bool denied;
  };
  // The verdict turns on keyboards: one that opens clears it, a readable mouse does not, and an
  // empty folder is no refusal.
  const Case cases[] = {
      {"all unreadable", {{"event0", false}, {"event1", false}, {"event2", false}}, true},
      {"an unreadable keyboard beside a readable mouse", {{"event0", false}, {"mouse-event1", true}}, true},
      {"a readable keyboard among unreadable ones", {{"event0", false}, {"event1", true}}, false},
      {"no devices yet", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFolder input;
    for (const auto& [name, readable] : c.devices) {
      // "mouse-event1" becomes the node event1 with a mouse's capabilities. The six-character
      // prefix must go, or the node would not be named like an event device and the case would no
      // longer test the capabilities.
      const std::string node = name.starts_with("mouse-") ? name.substr(6) : name;
      const fs::path path =
          input.add_device(node, name.starts_with("mouse-") ? mouse_capabilities() : keyboard_capabilities());
      if (!readable) fs::permissions(path, fs::perms::none);
    }
    EvdevListener listener = input.listener();
    ASSERT_TRUE(open_evdev_listener(listener));
    EXPECT_EQ(evdev_permission_denied(listener), c.denied);
    close_evdev_listener(listener);
  }
}

// The same through the kernel's own open(2), as a user who is not root.
TEST(EvdevListener, AnUnprivilegedUserIsRefusedAFolderOfUnreadableFiles) {
  TempFolder folder;
  // Once the child below has changed user it no longer owns the folder, yet it still has to enter
  // and watch it.
  fs::permissions(folder.path, fs::perms::all);
  for (const char* name : {"event0", "event1"}) {
    write_text(folder.path / name, "");
    fs::permissions(folder.path / name, fs::perms::none);
  }
  // Answers with an exit code instead of an assertion, because a failed EXPECT in the forked child
  // would not reach the parent's results.
  const auto check = [&folder] {
    EvdevListener listener{kernel_evdev_system(), folder.path.string()};
    if (!open_evdev_listener(listener)) return 2;
    return evdev_permission_denied(listener) ? 0 : 1;
  };
  // Root may open files whatever their mode, so only an ordinary user can run the check in this
  // process.
  if (::geteuid() != 0) {
    EXPECT_EQ(check(), 0);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t NOBODY = 65534;
    // The group goes first: once the user ID is dropped, the process may no longer change its
    // group.
    if (::setresgid(NOBODY, NOBODY, NOBODY) != 0 || ::setresuid(NOBODY, NOBODY, NOBODY) != 0) ::_exit(3);
    ::_exit(check());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: folder not watched, 1: not refused, 3: could not drop root";
}

TEST(EvdevListener, AFolderThatCannotBeWatchedFailsWithTheSystemsText) {
  EvdevListener listener{folder_system(), "/nonexistent/input"};
  const Status opened = open_evdev_listener(listener);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error, "No such file or directory (os error 2)");
  // `watch_fd` is -1 after the failed open, so this test has no watch to close.
  EXPECT_EQ(listener.watch_fd, -1);
}

}  // namespace
