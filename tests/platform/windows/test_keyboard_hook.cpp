// The low-level keyboard hook under Wine: xdotool types into a window of this
// process (Wine's hook sees only keys aimed at Wine windows) and each key
// reaches the key queue as its (scan code, extended, up) message.

#include <gtest/gtest.h>

#include <windows.h>
#include <wtsapi32.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "keyboard/key_queue.h"
#include "keyboard/key_sender_slot.h"
#include "platform/keyboard_hook.h"
#include "platform/windows/windows_test_support.h"
#include "vocabulary/key_message.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t END_OF_TEST = ~std::uint64_t{0};

// Collects what the hook forwards, on a thread of its own.
struct Collected {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<KeyMessage> messages;
  int lost_releases = 0;  // HELD_KEYS_LOST_WORD seen
  bool ended = false;
};

// Starts a shell command line on the Linux side (Wine runs Unix executables
// itself) and answers the file its exit status lands in: Wine never signals
// the handle of a Unix process, so the status is the only sign it ended.
std::filesystem::path start_unix(const std::string& command) {
  const std::string status = "/tmp/plinkmoor-wine-test-" + std::to_string(GetCurrentProcessId()) + ".status";
  std::wstring line = L"/bin/sh -c \"rm -f " + std::wstring(status.begin(), status.end()) + L"; " +
                      std::wstring(command.begin(), command.end()) + L"; echo $? > " +
                      std::wstring(status.begin(), status.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return std::filesystem::path("Z:" + status);  // Wine's Z: drive is the Unix root
}

std::string read_status(const std::filesystem::path& file) {
  std::string text;
  pump_messages_until(
      [&] {
        std::ifstream in(file);
        std::getline(in, text);
        return !text.empty();
      },
      5s);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return text;
}

std::string x_window_of(HWND window) {
  const auto id = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
  return std::to_string(id);
}

}  // namespace

TEST(KeyboardHookWine, TypedKeysArriveAsScanCodesWithTheirExtendedAndUpFlags) {
  auto channel = make_key_channel();
  ASSERT_TRUE(publish_sender(process_key_slot(), channel.sender));
  auto collected = std::make_shared<Collected>();
  std::thread reader([receiver = channel.receiver, collected] {
    while (auto word = receive_key(receiver)) {
      std::lock_guard held(collected->lock);
      if (*word == END_OF_TEST) {
        collected->ended = true;
        collected->arrived.notify_all();
        return;
      }
      if (*word == HELD_KEYS_LOST_WORD)
        ++collected->lost_releases;
      else
        collected->messages.push_back(unpack_key_message(*word));
      collected->arrived.notify_all();
    }
  });

  std::promise<HookReport> ready;
  auto installed = ready.get_future();
  std::thread(run_keyboard_hook, std::move(ready), KeySink{count_hook_event, forward_hook_key, forward_session_change})
      .detach();
  ASSERT_EQ(installed.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(installed.get().installed);

  HWND window = CreateWindowExW(0, L"EDIT", L"typing target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  SetFocus(window);
  pump_messages_until([] { return false; }, 200ms);
  const std::string x_window = x_window_of(window);
  ASSERT_NE(x_window, "0") << "no X window behind the Wine window";

  const auto status =
      start_unix("xdotool windowfocus " + x_window + " key --delay 20 a Control_R KP_Enter Up Return Delete Alt_L");

  // Seven keys, each pressed and released.
  const std::vector<KeyMessage> expected = {
      {0x1E, false, false}, {0x1E, false, true},  // a
      {0x1D, true, false},  {0x1D, true, true},   // right Ctrl: Ctrl with E0
      {0x1C, true, false},  {0x1C, true, true},   // keypad Enter: Enter with E0
      {0x48, true, false},  {0x48, true, true},   // Up (not keypad 8)
      {0x1C, false, false}, {0x1C, false, true},  // Enter
      {0x53, true, false},  {0x53, true, true},   // Delete (not keypad .)
      {0x38, false, false}, {0x38, false, true},  // left Alt: WM_SYSKEYDOWN, then a release
  };
  // Until the last key's release, then a little longer for any that should not come.
  const KeyMessage last = expected.back();
  pump_messages_until(
      [&] {
        std::lock_guard held(collected->lock);
        return !collected->messages.empty() && collected->messages.back() == last;
      },
      10s);
  pump_messages_until([] { return false; }, 200ms);

  // A lock and an unlock each tell the dispatcher that releases were lost; a
  // logon does not. Wine never sends session changes itself, so the test does.
  HWND watch = FindWindowExW(HWND_MESSAGE, nullptr, SESSION_WATCH_CLASS, nullptr);
  EXPECT_NE(watch, nullptr);
  for (const WPARAM change : {WTS_SESSION_LOCK, WTS_SESSION_UNLOCK, WTS_SESSION_LOGON})
    SendMessageW(watch, WM_WTSSESSION_CHANGE, change, 0);
  send_key(channel.sender, END_OF_TEST);
  reader.join();
  EXPECT_EQ(read_status(status), "0") << "xdotool failed";
  DestroyWindow(window);

  auto describe = [](const std::vector<KeyMessage>& list) {
    std::string out;
    char item[32];
    for (const auto& m : list) {
      std::snprintf(item, sizeof item, "%02X%s%s ", static_cast<unsigned>(m.scan_code), m.extended ? "e" : "",
                    m.up ? "^" : "v");
      out += item;
    }
    return out;
  };
  std::vector<KeyMessage> seen = collected->messages;
  if (running_on_wine()) {
    // Wine's X11 driver brackets a right Control with a left Control of its
    // own (it syncs its Ctrl state with the X modifier mask); Windows does not.
    std::erase(seen, KeyMessage{0x1D, false, false});
    std::erase(seen, KeyMessage{0x1D, false, true});
  }
  EXPECT_EQ(describe(seen), describe(expected));
  EXPECT_EQ(collected->lost_releases, 2);
}
