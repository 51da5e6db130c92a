// The interface page inside the real program: the native half renders every
// sound for it, and the studio shows what it shows in a browser, in the
// program's own webview.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "shell/linux/desktop_session.h"
#include "shell/linux/status_notifier_host.h"
#include "shell/linux/webdriver.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path ARTIFACTS = std::filesystem::path(PLINKMOOR_SOURCE_DIR) / "test-artifacts";

// A rejected promise also ends in done, as an object holding only "error". The script therefore
// still finishes, and a caller reading "ready" from that object gets its default instead of an
// exception.
json audio_stats(WebDriver& driver) {
  return driver.run("window.plinkmoor.audioStats().then(done, (error) => done({ error: error.message }));");
}

json page_state(WebDriver& driver) {
  // All fields are read in one script, so they describe the same moment of the page. A hidden
  // error element gives null whatever text it holds, which is how a test tells no error from an
  // empty one.
  return driver.run(
      "const text = (id) => document.getElementById(id).textContent;"
      "done({"
      "  cards: document.querySelectorAll('.sound-card').length,"
      "  loading: document.querySelectorAll('.sound-card.loading').length,"
      "  note: text('preview-note'),"
      "  previewDisabled: document.getElementById('preview').disabled,"
      "  error: document.getElementById('error').hidden ? null : text('error'),"
      "  name: text('current-name'),"
      "  status: text('listener-status'),"
      "  theme: document.documentElement.dataset.theme,"
      "});");
}

}  // namespace

TEST(PageInProgram, EverySoundIsReadyAfterStartUp) {
  DesktopSession session;
  StatusNotifierHost tray_host(session.bus_address);
  // Read before the driver is built, so the time its constructor takes counts towards the figure.
  const auto launched = std::chrono::steady_clock::now();
  WebDriver driver(session);

  // Kept outside the lambda so that a timeout can print the last answer polled.
  json stats;
  const bool all_ready = eventually(
      [&] {
        stats = audio_stats(driver);
        // An answer without "ready" counts as 0 and is simply polled again, until 120 seconds are
        // up.
        return stats.value("ready", 0) == 24;
      },
      120s);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launched);
  ASSERT_TRUE(all_ready) << stats << "\n" << driver.program_stderr();
  const double page_ms = driver.run("done(performance.now());").get<double>();
  // The page's own clock starts when the page begins loading.
  std::cout << "[ figure ] all 24 sounds ready " << waited.count() << " ms after launch (page clock: " << page_ms
            << " ms)\n";
  RecordProperty("ready_after_launch_ms", static_cast<int>(waited.count()));

  EXPECT_EQ(stats["native"], true);
  EXPECT_GT(stats["rate"].get<double>(), 0.0);
  EXPECT_EQ(stats["played"], 0);

  // No card waits on a render of the page's own.
  json state;
  // Polled rather than read once, because the cards may drop their loading class a little after
  // the stats say 24.
  EXPECT_TRUE(eventually([&] {
    state = page_state(driver);
    return state["loading"] == 0;
  })) << state;
  EXPECT_EQ(state["cards"], 24);
  EXPECT_EQ(state["note"], "Ready to play");
  EXPECT_EQ(state["previewDisabled"], false);
  EXPECT_EQ(state["error"], nullptr) << state;
  EXPECT_EQ(state["name"], "Creamy keys");
  EXPECT_EQ(state["theme"], "dark");

  // A press on a card is played by native playback.
  const json played = driver.run(
      "const card = document.querySelector('.sound-card[data-sound=\"mx-blue\"]');"
      "card.dispatchEvent(new PointerEvent('pointerdown', { button: 0, bubbles: true }));"
      "card.dispatchEvent(new PointerEvent('pointerup', { button: 0, bubbles: true }));"
      "setTimeout(() => window.plinkmoor.audioStats().then(done), 300);");
  // Press and release each count as one sound: 0 played before, 2 after. The script waits 300 ms
  // before it reads the count.
  EXPECT_EQ(played["played"], 2) << played;

  std::filesystem::create_directories(ARTIFACTS);
  std::ofstream(ARTIFACTS / "page-in-program.png", std::ios::binary) << driver.screenshot();
  // Checked last, so it covers everything the program wrote during the steps above.
  EXPECT_EQ(driver.program_stderr(), "");
}
