#pragma once
// The fixture of the end-to-end tests: a private desktop session, the X
// display, and the real program started through WebDriver with a
// StatusNotifier tray host waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/linux/audio_recorder.h"
#include "shell/linux/desktop_session.h"
#include "shell/linux/status_notifier_host.h"
#include "shell/linux/webdriver.h"
#include "shell/linux/x_display.h"

inline const std::filesystem::path FIXTURES =
    std::filesystem::path(PLINKMOOR_SOURCE_DIR) / "tests/shell/linux/fixtures";
inline const std::filesystem::path ARTIFACTS = std::filesystem::path(PLINKMOOR_SOURCE_DIR) / "test-artifacts";

class Program : public ::testing::Test {
 protected:
  DesktopSession session;
  std::unique_ptr<StatusNotifierHost> tray_host;
  std::unique_ptr<WebDriver> driver;
  XDisplay x;

  // Each test's program is gone before the next one starts, so that nothing
  // of it (such as a tray icon asking to dock) reaches the next test. Ending
  // the WebDriver session asks the window to close, which only hides it, so a
  // program that is still there is ended through the process its window names.
  void TearDown() override {
    driver.reset();
    tray_host.reset();
    const auto gone = [&] { return x.windows_titled("Plinkmoor").empty(); };
    if (eventually(gone, std::chrono::seconds(3))) return;
    for (const auto& window : x.windows_titled("Plinkmoor"))
      if (const int pid = x.pid_of(window.id); pid > 0) kill(pid, SIGKILL);
    EXPECT_TRUE(eventually(gone));
  }

  // Starts the program through WebDriver with `arguments`, by default with a
  // StatusNotifier tray host already waiting.
  void start(bool status_notifier = true, const std::vector<std::string>& arguments = {}) {
    if (status_notifier) tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
    driver = std::make_unique<WebDriver>(session, "program", arguments);
    ASSERT_EQ(driver->run(read_text(FIXTURES / "probe.js")), true);
  }

  // Calls a bridge operation: {ok, value} or {ok: false, error}.
  nlohmann::json bridge(const std::string& operation, const nlohmann::json& args = nlohmann::json::array()) {
    return driver->run(
        "const [operation, args] = arguments;"
        "window.plinkmoor[operation](...args).then("
        "  (value) => done({ ok: true, value: value ?? null }),"
        "  (error) => done({ ok: false, error: error instanceof Error ? error.message : 'not an Error: ' + error }));",
        nlohmann::json::array({operation, args}));
  }

  nlohmann::json probe(const char* list) { return driver->run(std::string("done(window.probe.") + list + ");"); }

  std::string visibility() { return driver->run("done(document.visibilityState);"); }

  // Whether native playback holds every sound's bank, as it does while the
  // page is open.
  bool every_sound_ready() { return bridge("audioStats")["value"]["ready"] == 24; }

  // Types "a" into another window every 300 ms until a key plays natively
  // (keys that find no output are left to the page); how long after `since`
  // that key was typed, or nothing when none did within `limit` of `since`.
  std::optional<std::chrono::milliseconds> first_native_key(std::chrono::steady_clock::time_point since,
                                                            std::chrono::milliseconds limit) {
    while (std::chrono::steady_clock::now() - since < limit) {
      const std::size_t before = probe("keystroke").size();
      const auto typed = std::chrono::steady_clock::now();
      x.type_keys({"a"});
      eventually([&] { return probe("keystroke").size() >= before + 2; }, std::chrono::seconds(1));
      const nlohmann::json keys = probe("keystroke");
      if (keys.size() >= before + 2 && keys[before]["outcome"] == "played")
        return std::chrono::duration_cast<std::chrono::milliseconds>(typed - since);
      g_usleep(300 * 1000);
    }
    return std::nullopt;
  }

  // Types one key into another window and hears it on the null sink's
  // monitor: both its press and release play natively, and something sounds.
  void hear_one_native_key(const std::string& recording) {
    SinkRecorder recorder(session.root.path / recording);
    ASSERT_TRUE(recorder.wait_until_recording(std::chrono::seconds(3)));
    const int played = bridge("audioStats")["value"]["played"].get<int>();
    x.type_keys({"a"});
    ASSERT_TRUE(eventually([&] { return bridge("audioStats")["value"]["played"] == played + 2; }));
    g_usleep(300 * 1000);
    EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  }

  XWindowInfo main_window() {
    const auto windows = x.windows_titled("Plinkmoor");
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? XWindowInfo{} : windows.front();
  }

  TrayItemAddress tray_item() {
    const auto item = tray_host->wait_for_item();
    if (!item) throw std::runtime_error("the tray never registered");
    return *item;
  }

  int menu_id(const TrayItemAddress& item, const std::string& label) {
    for (const auto& entry : tray_host->menu(item))
      if (entry.label == label) return entry.id;
    throw std::runtime_error("no menu entry " + label);
  }

  int toggle_state(const TrayItemAddress& item) {
    for (const auto& entry : tray_host->menu(item))
      if (entry.label == "Keyboard sounds") return entry.toggle_state;
    return -2;
  }
};
