// Which source the Linux hook hears keys from, and what the user is told
// when the input devices may not be read. Needs an X server for the fallback
// (scripts/test-env.sh).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "keyboard/linux/evdev_fixture.h"
#include "platform/linux/keyboard_hook_linux.h"
#include "support/environment.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(KeySource, WaylandSessionsReadTheInputDevicesAndX11SessionsKeepXInput2) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    KeySource source;
  };
  const Case cases[] = {
      {"wayland", nullptr, KeySource::evdev},   {"wayland", "", KeySource::evdev},
      {nullptr, "wayland-0", KeySource::evdev}, {"x11", "wayland-1", KeySource::evdev},
      {"x11", nullptr, KeySource::xinput2},     {"x11", "", KeySource::xinput2},
      {nullptr, nullptr, KeySource::xinput2},   {"tty", nullptr, KeySource::xinput2},
      {"Wayland", nullptr, KeySource::xinput2},  // the variable's values are lower case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.session_type ? c.session_type : "(unset)") + " / " +
                 (c.wayland_display ? c.wayland_display : "(unset)"));
    EXPECT_EQ(session_key_source(c.session_type, c.wayland_display), c.source);
  }
}

// Keys forwarded from the hook thread, counted.
std::atomic<int> keys_heard{0};
const KeySink COUNTING_SINK{[]() noexcept {}, [](KeyMessage) noexcept { ++keys_heard; }, []() noexcept {}};

// A folder of input devices none of which this user may read.
struct UnreadableInput {
  TempFolder folder;
  UnreadableInput() {
    for (const char* name : {"event0", "event1"}) {
      write_text(folder.path / name, "");
      fs::permissions(folder.path / name, fs::perms::none);
    }
  }
  EvdevListener listener() const { return EvdevListener{folder_system(), folder.path.string()}; }
};

// Starts the hook on a thread of its own (it serves for ever once installed)
// and answers its report.
HookReport start_hook(KeySource source, EvdevListener evdev) {
  std::promise<HookReport> ready;
  auto report = ready.get_future();
  std::thread(run_linux_key_hook, std::move(ready), COUNTING_SINK, source, std::move(evdev)).detach();
  EXPECT_EQ(report.wait_for(10s), std::future_status::ready);
  return report.get();
}

TEST(KeySource, RefusedInputDevicesFallBackToXInput2AndSaySo) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/test-env.sh)";
  UnreadableInput input;
  const HookReport report = start_hook(KeySource::evdev, input.listener());
  EXPECT_TRUE(report.installed);
  EXPECT_EQ(report.notice,
            "Plinkmoor hears only some apps' keys. To hear every app, add yourself to the input group "
            "(sudo usermod -aG input $USER) and sign in again.");
}

TEST(KeySource, RefusedInputDevicesAndNoDisplayHearNothingAndSayWhy) {
  ScopedEnvironment no_display("DISPLAY", nullptr);
  UnreadableInput input;
  const HookReport report = start_hook(KeySource::evdev, input.listener());
  EXPECT_FALSE(report.installed);
  EXPECT_EQ(report.notice, NO_APPS_TEXT);
}

// Without a refusal there is nothing to tell: no input folder to watch, or an
// X11 session without its display, ends as the plain failure.
TEST(KeySource, OtherFailuresCarryNoNotice) {
  ScopedEnvironment no_display("DISPLAY", nullptr);
  const HookReport unwatched = start_hook(KeySource::evdev, EvdevListener{folder_system(), "/nonexistent/input"});
  EXPECT_FALSE(unwatched.installed);
  EXPECT_EQ(unwatched.notice, "");
  UnreadableInput input;
  const HookReport x11 = start_hook(KeySource::xinput2, input.listener());
  EXPECT_FALSE(x11.installed);
  EXPECT_EQ(x11.notice, "");
}

// A readable keyboard: evdev is used, with no display at all.
TEST(KeySource, AReadableKeyboardIsHeardThroughEvdev) {
  ScopedEnvironment no_display("DISPLAY", nullptr);
  TempFolder folder;
  capabilities_by_name()["event4"] = keyboard_capabilities();
  const fs::path node = folder.path / "event4";
  ASSERT_EQ(::mkfifo(node.c_str(), 0644), 0);
  keys_heard = 0;
  const HookReport report = start_hook(KeySource::evdev, EvdevListener{folder_system(), folder.path.string()});
  ASSERT_TRUE(report.installed);
  EXPECT_EQ(report.notice, "");
  const int writer = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  write_records(writer, {key_record(KEY_A, 1), sync_record(), key_record(KEY_A, 0), sync_record()});
  for (int waited = 0; keys_heard < 2 && waited < 200; ++waited) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(keys_heard, 2);
  ::close(writer);
}

}  // namespace
