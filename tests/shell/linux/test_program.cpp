// End-to-end tests of the real program on a private X display, audio server
// and session bus: the page is driven through WebDriver, the tray through a
// StatusNotifier host of our own, the window the way a window manager would.

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "channel/channel_client.h"
#include "platform/files.h"
#include "shell/linux/audio_recorder.h"
#include "shell/linux/desktop_session.h"
#include "shell/linux/processes.h"
#include "shell/linux/program_fixture.h"
#include "shell/linux/status_notifier_host.h"
#include "shell/linux/webdriver.h"
#include "shell/linux/x_display.h"
#include "shell/linux/xembed_tray.h"
#include "support/environment.h"
#include "vocabulary/config.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Every process below `pid` (the page's web and network processes), found by
// parent id.
std::set<int> descendants(int pid) {
  std::set<int> tree = process_tree(pid);
  tree.erase(pid);
  return tree;
}

const std::string AUDIO_SERVER = std::string(PLINKMOOR_SOURCE_DIR) + "/scripts/audio-server.sh";

// Stops the test audio server; however the test ends, the tests after it
// find it running again.
struct AudioServerStopped {
  std::string log;
  bool stopped = false;
  explicit AudioServerStopped(std::string log_path) : log(std::move(log_path)) {
    stopped = std::system((AUDIO_SERVER + " stop").c_str()) == 0;
  }
  bool start() {
    if (!stopped) return true;
    stopped = std::system((AUDIO_SERVER + " start " + log).c_str()) != 0;
    return !stopped;
  }
  ~AudioServerStopped() {
    if (stopped && !start()) std::fprintf(stderr, "the audio server did not start again\n");
  }
};

// A latency step says how busy the machine was, not what a test did: a
// loaded test machine makes the output run dry now and then.
bool is_latency_step(const std::string& line) {
  return line.starts_with("audio: The output ran dry ") || line.starts_with("audio: The output has played clean") ||
         line.starts_with("audio: The output still runs dry");
}

// The program's "audio: " lines, in order, but for latency steps.
std::vector<std::string> audio_lines(const std::string& stderr_text) {
  std::vector<std::string> lines;
  std::istringstream text(stderr_text);
  for (std::string line; std::getline(text, line);)
    if (line.starts_with("audio: ") && !is_latency_step(line)) lines.push_back(line);
  return lines;
}

// Standard error but for latency steps.
std::string without_latency_steps(const std::string& stderr_text) {
  std::string kept;
  std::istringstream text(stderr_text);
  for (std::string line; std::getline(text, line);)
    if (!is_latency_step(line)) kept += line + "\n";
  return kept;
}

}  // namespace

TEST_F(Program, OpensItsCentredWindowWithTheBridgeAndFinalState) {
  start();
  const json first = bridge("getState");
  ASSERT_TRUE(first["ok"]) << first;
  EXPECT_EQ(first["value"]["packaged"], true);
  EXPECT_EQ(first["value"]["hookError"], "");
  // The test environment's audio server has a null sink as its default output.
  EXPECT_EQ(first["value"]["nativeAudio"], true);
  EXPECT_EQ(
      first["value"]["settings"],
      json::parse(
          R"({"enabled":true,"volume":45.0,"sound":"cream","variation":true,"release":true,"startup":false,"quietFullscreen":true})"));
  // Start-up is over before the page is served: later answers agree.
  g_usleep(500 * 1000);
  EXPECT_EQ(bridge("getState"), first);

  EXPECT_EQ(driver->run("done([location.href, Object.keys(window.plinkmoor), document.visibilityState, "
                        "document.hasFocus(), document.title]);"),
            json::parse(R"(["plinkmoor://localhost/index.html",
              ["getState","update","hide","play","audioStats","openLink","onKey","onSettings","onError","onQuiet","onAudioOutput","onNotice",
               "onUserSounds","saveUserSound","deleteUserSound","setDraft","soundPicture","importSound","exportSoundText",
               "shareSound","exportSoundWavs","onPacks","onPackImportProgress","packUpload","packImport","removePack"],
              "visible", true, "Plinkmoor | Keyboard sounds"])"));

  const XWindowInfo window = main_window();
  EXPECT_TRUE(window.viewable);
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 860);
  EXPECT_EQ(window.x, (x.screen_width() - 1200) / 2);
  EXPECT_EQ(window.y, (x.screen_height() - 860) / 2);
  EXPECT_EQ(window.min_width, 760);
  EXPECT_EQ(window.min_height, 640);
  EXPECT_TRUE(window.has_icon);

  std::filesystem::create_directories(ARTIFACTS);
  const std::string page = driver->screenshot();
  std::ofstream(ARTIFACTS / "shell-page.png", std::ios::binary) << page;
  EXPECT_EQ(page.substr(1, 3), "PNG");
  x.save_screen(ARTIFACTS / "shell-screen.png");
}

TEST_F(Program, SettingsRoundTripSavesAndAnnounces) {
  start();
  const json answer = bridge("update", json::array({{{"volume", 12}, {"sound", "mx-blue"}}}));
  ASSERT_TRUE(answer["ok"]) << answer;
  const json expected = json::parse(
      R"({"enabled":true,"volume":12.0,"sound":"mx-blue","variation":true,"release":true,"startup":false,"quietFullscreen":true})");
  EXPECT_EQ(answer["value"], expected);
  EXPECT_TRUE(eventually([&] { return probe("settings") == json::array({expected}); }));
  EXPECT_EQ(json::parse(read_text(session.data / "settings.json")), expected);
  EXPECT_EQ(bridge("getState")["value"]["settings"], expected);
  EXPECT_TRUE(probe("errors").empty());
}

TEST_F(Program, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  start();
  ASSERT_TRUE(bridge("update", json::array({{{"startup", true}}}))["ok"]);
  const auto entry = session.config_home / "autostart" / "com.plinkmoor.desktop.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry));
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_commandline(G_APP_INFO(info)),
               ("\"" + program_path().string() + "\" --background").c_str());
  g_object_unref(info);
  EXPECT_EQ(json::parse(read_text(session.data / "settings.json"))["startup"], true);

  ASSERT_TRUE(bridge("update", json::array({{{"startup", false}}}))["ok"]);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(Program, ALoginItemOfAnEarlierVersionIsWrittenAgainAtStart) {
  const auto entry = session.config_home / "autostart" / "com.plinkmoor.desktop.desktop";
  std::filesystem::create_directories(entry.parent_path());
  write_text(entry, "[Desktop Entry]\nType=Application\nName=Plinkmoor\nExec=\"" + program_path().string() + "\"\n");
  std::filesystem::create_directories(session.data);
  write_text(session.data / "settings.json", R"({"startup":true})");
  start();
  ASSERT_TRUE(bridge("getState")["ok"]);
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_commandline(G_APP_INFO(info)),
               ("\"" + program_path().string() + "\" --background").c_str());
  g_object_unref(info);
  EXPECT_EQ(driver->program_stderr().find("login item: "), std::string::npos) << driver->program_stderr();

  // With the switch off, an entry found there is left alone.
  ASSERT_TRUE(bridge("update", json::array({{{"startup", false}}}))["ok"]);
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// Started at login, the program renders its own sounds: keys typed into
// another window are heard within moments of the launch, the window stays
// hidden and no web process is ever started; a launch without the argument
// shows the window (and only then loads the page).
TEST_F(Program, StartedAtLoginItSoundsKeysWithoutEverStartingAWebProcess) {
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  x.open_other_window();
  SinkRecorder recorder(session.root.path / "login.raw");
  ASSERT_TRUE(recorder.wait_until_recording(3s));
  const auto launched = std::chrono::steady_clock::now();
  ProgramRun program(session, "program", {"--background"});
  const int pid = std::stoi(g_subprocess_get_identifier(program.process));
  // A key every 100 ms from the launch, for 10 s (a loaded machine starts a
  // sanitizer build slowly); the web engine's processes
  // are looked for all the while.
  std::size_t most_children = 0;
  while (std::chrono::steady_clock::now() - launched < 10s) {
    x.type_keys({"a"});
    most_children = std::max(most_children, descendants(pid).size());
    g_usleep(100 * 1000);
  }
  EXPECT_GT(recorder.stop_and_peak(), 0.05f) << program.stderr_text();
  tray_item();
  for (int i = 0; i < 20; ++i) {
    most_children = std::max(most_children, descendants(pid).size());
    g_usleep(100 * 1000);
  }
  EXPECT_EQ(most_children, 0u) << "a web process was started";
  for (const auto& window : x.windows_titled("Plinkmoor")) EXPECT_FALSE(window.viewable);

  // The login item once more (a session that starts it again) leaves it so.
  ProgramRun again(session, "again", {"--background"});
  EXPECT_EQ(again.wait(20s), 0) << again.stderr_text();
  g_usleep(1000 * 1000);
  EXPECT_TRUE(descendants(pid).empty());

  ProgramRun second(session, "second");
  EXPECT_EQ(second.wait(20s), 0) << second.stderr_text();
  EXPECT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").size() == 1 && main_window().viewable; }));
  EXPECT_TRUE(eventually([&] { return descendants(pid).size() >= 2; }));
  EXPECT_EQ(without_latency_steps(program.stderr_text()), "");
}

TEST_F(Program, LinksOpenInTheDesktopsBrowser) {
  // A stand-in browser is the desktop's handler for web addresses.
  const auto applications = session.data_home / "applications";
  std::filesystem::create_directories(applications);
  write_text(applications / "plinkmoor-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" URL_RECORDER
             " %u\n"
             "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  write_text(session.config_home / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=plinkmoor-test-browser.desktop\n"
             "x-scheme-handler/http=plinkmoor-test-browser.desktop\n");
  const auto log = session.root.path / "opened.txt";
  session.extra.emplace_back("PLINKMOOR_TEST_URL_LOG", log.string());
  start();

  EXPECT_EQ(bridge("openLink", json::array({"creator"})), json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(bridge("openLink", json::array({"kofi"})), json::parse(R"({"ok":true,"value":null})"));
  const std::string expected = std::string(config::creator_url) + "\n" + std::string(config::kofi_url) + "\n";
  EXPECT_TRUE(eventually([&] { return read_text(log) == expected; })) << read_text(log);
  for (const char* target : {"Creator", "", "https://example.com"})
    EXPECT_EQ(bridge("openLink", json::array({target})), json::parse(R"({"ok":false,"error":"Unknown link."})"));
  g_usleep(300 * 1000);
  EXPECT_EQ(read_text(log), expected);
}

TEST_F(Program, CommandFailuresReachThePageAsTheirTexts) {
  start();
  // Straight through the shell's interface: unknown commands and bad arguments.
  const json answers = driver->run(
      "const shell = window.__plinkmoorShell;"
      "const text = (p) => p.then(() => 'resolved', (e) => e.message);"
      "Promise.all([text(shell.invoke('frobnicate')), text(shell.invoke('play_sound', {sound: 'cream', kind: 'key',"
      " up: 'no'})), text(shell.invoke('open_link', {})), text(shell.invoke('window_failed', {reason: 'x'})),"
      " text(shell.invoke('launch', {arguments: []}))]).then(done);");
  // What only the window's process and a second launch say to the resident
  // is not the page's to say.
  EXPECT_EQ(answers, json::parse(R"([
    "Command \"frobnicate\" does not exist.",
    "Command \"play_sound\" needs its argument \"up\" to be a boolean.",
    "Command \"open_link\" is missing its argument \"target\".",
    "Command \"window_failed\" does not exist.",
    "Command \"launch\" does not exist."])"));
}

TEST_F(Program, HideWindowHidesAndASecondLaunchBringsItBack) {
  start();
  const TrayItemAddress item = tray_item();
  EXPECT_EQ(bridge("hide"), json::parse(R"({"ok":true,"value":null})"));
  EXPECT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  EXPECT_FALSE(main_window().viewable);
  EXPECT_EQ(bridge("hide"), json::parse(R"({"ok":true,"value":null})"));

  ProgramRun second(session, "second");
  EXPECT_EQ(second.wait(20s), 0) << second.stderr_text();
  EXPECT_TRUE(eventually([&] { return visibility() == "visible"; }));
  EXPECT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == true; }));
  EXPECT_TRUE(main_window().viewable);
  // No second window, no second tray icon, and the first page kept its state.
  EXPECT_EQ(x.windows_titled("Plinkmoor").size(), 1u);
  EXPECT_EQ(tray_host->items().size(), 1u);
  EXPECT_EQ(second.stderr_text(), "");
  (void)item;
}

TEST_F(Program, TheCloseButtonHidesAndTheProgramKeepsRunning) {
  start();
  const TrayItemAddress item = tray_item();
  x.request_close(main_window().id);
  EXPECT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  EXPECT_FALSE(main_window().viewable);
  EXPECT_EQ(tray_host->item_property(item, "Status"), "Active");
  EXPECT_TRUE(bridge("getState")["ok"]);
}

TEST_F(Program, MinimisingHidesAndOpenPlinkmoorRestores) {
  start();
  const TrayItemAddress item = tray_item();
  x.iconify(main_window().id);
  EXPECT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  g_usleep(300 * 1000);
  EXPECT_FALSE(main_window().viewable);

  tray_host->click(item, menu_id(item, "Open Plinkmoor"));
  EXPECT_TRUE(eventually([&] { return visibility() == "visible"; }));
  EXPECT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == true; }));
  EXPECT_TRUE(main_window().viewable);
}

TEST_F(Program, TheTrayShowsItsMenuAndTogglesSounds) {
  start();
  const TrayItemAddress item = tray_item();
  EXPECT_EQ(tray_host->item_property(item, "Title"), "Plinkmoor \xC2\xB7 keyboard sounds");
  EXPECT_EQ(tray_host->item_property(item, "Status"), "Active");
  EXPECT_EQ(tray_host->item_property(item, "IconName"), "com.plinkmoor.desktop-tray");
  const std::filesystem::path icons = tray_host->item_property(item, "IconThemePath");
  EXPECT_TRUE(std::filesystem::exists(icons / "com.plinkmoor.desktop-tray.png")) << icons;

  const auto entries = tray_host->menu(item);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].label, "Open Plinkmoor");
  EXPECT_EQ(entries[1].label, "Keyboard sounds");
  EXPECT_EQ(entries[1].toggle_type, "checkmark");
  EXPECT_EQ(entries[1].toggle_state, 1);
  EXPECT_EQ(entries[2].label, "Sound");
  EXPECT_EQ(entries[2].children_display, "submenu");
  EXPECT_EQ(entries[3].type, "separator");
  EXPECT_EQ(entries[4].label, "Quit Plinkmoor");
  for (const auto& entry : entries) EXPECT_TRUE(entry.enabled);

  tray_host->click(item, entries[1].id);
  EXPECT_TRUE(eventually([&] { return probe("settings").size() == 1; }));
  EXPECT_EQ(probe("settings")[0]["enabled"], false);
  EXPECT_TRUE(eventually([&] { return toggle_state(item) == 0; }));
  EXPECT_EQ(json::parse(read_text(session.data / "settings.json"))["enabled"], false);

  tray_host->click(item, entries[1].id);
  EXPECT_TRUE(eventually([&] { return probe("settings").size() == 2; }));
  EXPECT_EQ(probe("settings")[1]["enabled"], true);
  EXPECT_TRUE(eventually([&] { return toggle_state(item) == 1; }));
  EXPECT_FALSE(std::filesystem::exists(session.config_home / "autostart"));
}

TEST_F(Program, AFailedToggleReportsAppErrorAndKeepsTheMark) {
  // A plain file where the data folder should be: nothing can be saved.
  write_text(session.root.path / "blocker", "");
  session.data = session.root.path / "blocker" / "data";
  start();
  const TrayItemAddress item = tray_item();
  tray_host->click(item, menu_id(item, "Keyboard sounds"));
  EXPECT_TRUE(eventually([&] { return probe("errors").size() == 1; }));
  EXPECT_EQ(probe("errors"), json::array({os_error_text(ENOTDIR)}));
  EXPECT_TRUE(probe("settings").empty());
  g_usleep(300 * 1000);
  EXPECT_EQ(toggle_state(item), 1);
  EXPECT_EQ(bridge("getState")["value"]["settings"]["enabled"], true);
}

TEST_F(Program, QuitEndsTheProgramWithStatusZero) {
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program");
  const TrayItemAddress item = tray_item();
  tray_host->click(item, menu_id(item, "Quit Plinkmoor"));
  EXPECT_EQ(program.wait(10s), 0) << program.stderr_text();
  EXPECT_EQ(program.stderr_text().find("could not start"), std::string::npos) << program.stderr_text();
}

TEST_F(Program, WithoutADisplayItSaysItCouldNotStartAndFails) {
  session.extra.emplace_back("DISPLAY", ":4242");
  ProgramRun program(session, "no-display");
  EXPECT_EQ(program.wait(10s), 1) << program.stderr_text();
  EXPECT_NE(program.stderr_text().find("Plinkmoor could not start: the display :4242 could not be opened\n"),
            std::string::npos)
      << program.stderr_text();
  EXPECT_FALSE(std::filesystem::exists(session.data / "settings.json"));
}

// The page's lists come from the catalogue's module the program serves beside
// it, and inside the program the selected sound is ready without the page
// rendering anything: the synthesis module is never fetched.
TEST_F(Program, ThePageListsTheCatalogueAndIsReadyWithoutRenderingItself) {
  start();
  const json page = driver->run(
      "const deadline = Date.now() + 10000;"
      "const look = () => {"
      "  const note = document.getElementById('preview-note').textContent;"
      "  if (note !== 'Ready to play' && Date.now() < deadline) return setTimeout(look, 50);"
      "  done({note, cards: document.querySelectorAll('.sound-card').length,"
      "    loading: document.querySelectorAll('.sound-card.loading').length,"
      "    types: [...document.querySelectorAll('#switch-type option')].map((o) => o.value),"
      "    red: document.querySelector('.sound-card[data-sound=\"mx-red\"] .card-name').textContent,"
      "    wasm: performance.getEntriesByType('resource').some((e) => e.name.endsWith('/synth.wasm'))});"
      "};"
      "look();");
  EXPECT_EQ(page, json::parse(R"({"note":"Ready to play","cards":24,"loading":0,
    "types":["all","Linear","Tactile","Clicky","Touch","Low profile"],"red":"Red","wasm":false})"));
}

TEST_F(Program, ThePageStaysConfinedToItsOwnFiles) {
  start();
  const json outcome = driver->run(
      "const results = {};"
      "const inline = document.createElement('script');"
      "inline.textContent = 'window.inlineRan = true;';"
      "document.head.append(inline);"
      "results.inline = window.inlineRan === true;"
      "results.opened = window.open('https://example.com/') !== null;"
      "fetch('plinkmoor://localhost/index.html').then(() => 'fetched', (e) => 'blocked').then((fetched) => {"
      "  results.fetch = fetched;"
      "  location.href = 'https://example.com/';"
      "  setTimeout(() => done(results), 500);"
      "});");
  EXPECT_EQ(outcome, json::parse(R"({"inline":false,"opened":false,"fetch":"blocked"})"));
  EXPECT_EQ(driver->run("done(location.href);"), "plinkmoor://localhost/index.html");
  EXPECT_EQ(x.windows_titled("Plinkmoor").size(), 1u);
  // The channel answers only the page's own requests.
  EXPECT_TRUE(bridge("getState")["ok"]);
}

TEST_F(Program, AHiddenPageKeepsFullSpeedTimersAndPlaysAudio) {
  start();
  // Every sound is rendered natively while the page is open; measure the
  // timers once that is done, on a quiet machine.
  ASSERT_TRUE(eventually([&] { return bridge("audioStats")["value"]["ready"] == 24; }, std::chrono::seconds(120)));
  ASSERT_TRUE(bridge("hide")["ok"]);
  ASSERT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  const json elapsed = driver->run(
      "const start = performance.now(); let ticks = 0;"
      "const tick = () => { if (++ticks === 20) done(performance.now() - start); else setTimeout(tick, 10); };"
      "tick();");
  // Throttled hidden pages run such timers at most once a second.
  EXPECT_LT(elapsed.get<double>(), 1000.0);
  EXPECT_EQ(driver->run("const context = new AudioContext();"
                        "setTimeout(() => done(context.state), 500);"),
            "running");
}

TEST_F(Program, WithoutAStatusNotifierHostTheXEmbedIconShowsTheWindowOnRelease) {
  XEmbedTray tray;
  start(/*status_notifier=*/false);
  const auto icon = tray.wait_for_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(x.title_of(icon->window), "Plinkmoor \xC2\xB7 keyboard sounds");
  ASSERT_TRUE(bridge("hide")["ok"]);
  ASSERT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  // The icon sizes itself once docked; aim at its middle.
  const auto [icon_x, icon_y] = x.centre_of(icon->window);

  // A right click opens the menu and leaves the window hidden.
  x.pointer(icon_x, icon_y, "click", 3);
  EXPECT_TRUE(eventually([&] { return x.viewable_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU") == 1; }));
  x.type_keys({"Escape"});
  EXPECT_TRUE(eventually([&] { return x.viewable_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU") == 0; }));
  EXPECT_EQ(visibility(), "hidden");

  // The left button acts when it is released, not when it is pressed.
  x.pointer(icon_x, icon_y, "mousedown", 1);
  g_usleep(500 * 1000);
  EXPECT_EQ(visibility(), "hidden");
  x.pointer(icon_x, icon_y, "mouseup", 1);
  EXPECT_TRUE(eventually([&] { return visibility() == "visible"; }));
  EXPECT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == true; }));
  EXPECT_EQ(x.viewable_windows_of_type("_NET_WM_WINDOW_TYPE_POPUP_MENU"), 0);
}

// The native half renders every sound for the open studio, which plays them
// on the device; the upload command of earlier pages is gone.
TEST_F(Program, EverySoundIsRenderedNativelyAndPlaysOnTheDevice) {
  const auto launched = std::chrono::steady_clock::now();
  start();
  const json first = bridge("audioStats");
  ASSERT_TRUE(first["ok"]) << first;
  EXPECT_EQ(first["value"]["native"], true);
  EXPECT_TRUE(first["value"].contains("hookEvents"));
  json stats;
  ASSERT_TRUE(eventually(
      [&] {
        stats = bridge("audioStats")["value"];
        return stats["ready"] == 24;
      },
      std::chrono::seconds(60)))
      << stats;
  std::printf(
      "all 24 banks ready %lld ms after launch\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - launched).count()));
  EXPECT_EQ(stats["rendered"], 24);

  const int played = stats["played"].get<int>();
  SinkRecorder recorder(session.root.path / "sink.raw");
  ASSERT_TRUE(recorder.wait_until_recording(3s));
  EXPECT_EQ(bridge("play", json::array({"cream", "key", false})), json::parse(R"({"ok":true,"value":true})"));
  EXPECT_EQ(bridge("play", json::array({"spring", "large", true})), json::parse(R"({"ok":true,"value":true})"));
  EXPECT_EQ(bridge("play", json::array({"organ", "key", false})), json::parse(R"({"ok":true,"value":false})"));
  g_usleep(300 * 1000);
  EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  EXPECT_EQ(bridge("audioStats")["value"]["played"], played + 2);

  // At volume 0 nothing starts.
  ASSERT_TRUE(bridge("update", json::array({{{"volume", 0}}}))["ok"]);
  EXPECT_EQ(bridge("play", json::array({"cream", "key", false})), json::parse(R"({"ok":true,"value":false})"));

  // A page of an earlier version that still uploads is told plainly.
  EXPECT_EQ(driver->run("window.__plinkmoorShell.invoke('set_bank', {})"
                        "  .then(() => done('stored'), (error) => done(error.message));"),
            "Command \"set_bank\" does not exist.");
}

// With no audio server reachable at all the program runs on: the page is
// told, and the sounds are rendered for when an output comes.
TEST_F(Program, WithoutAnAudioServerThePageIsToldAndTheBanksWaitForAnOutput) {
  session.extra.emplace_back("PULSE_SERVER", "unix:/nonexistent/plinkmoor-no-server");
  session.extra.emplace_back("ALSA_CONFIG_PATH", "/dev/null");
  start();
  const json state = bridge("getState");
  EXPECT_EQ(state["value"]["nativeAudio"], true) << state;
  EXPECT_EQ(state["value"]["audioOutput"], false) << state;
  EXPECT_EQ(state["value"]["packaged"], true);
  const json stats = bridge("audioStats")["value"];
  EXPECT_EQ(stats["live"], false) << stats;
  EXPECT_EQ(stats["rate"], 0.0) << stats;
  EXPECT_EQ(bridge("play", json::array({"cream", "key", false})), json::parse(R"({"ok":true,"value":false})"));
  EXPECT_TRUE(eventually([&] { return bridge("audioStats")["value"]["ready"] == 24; }, 60s));
  EXPECT_EQ(audio_lines(driver->program_stderr()), std::vector<std::string>{"audio: No audio output device was found."})
      << driver->program_stderr();
}

TEST_F(Program, KeysTypedElsewhereSoundAndReachThePageWhileKeysInThePageDoNot) {
  start();
  ASSERT_EQ(bridge("getState")["value"]["hookError"], "");
  ASSERT_TRUE(eventually([&] { return every_sound_ready(); }, std::chrono::seconds(60)));

  // Another program has the keyboard.
  x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  {
    SinkRecorder recorder(session.root.path / "typed.raw");
    x.type_keys({"a", "space", "Return"});
    ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 6; })) << probe("keystroke");
    EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  }
  EXPECT_EQ(probe("keystroke"), json::parse(R"([
    {"kind":"key","code":"KeyA","up":false,"outcome":"played"},
    {"kind":"key","code":"KeyA","up":true,"outcome":"played"},
    {"kind":"space","code":"Space","up":false,"outcome":"played"},
    {"kind":"space","code":"Space","up":true,"outcome":"played"},
    {"kind":"large","code":"Enter","up":false,"outcome":"played"},
    {"kind":"large","code":"Enter","up":true,"outcome":"played"}])"));
  const json stats = bridge("audioStats")["value"];
  EXPECT_EQ(stats["played"], 6);
  EXPECT_GE(stats["hookEvents"].get<int>(), 6);

  // The program's own window has the keyboard: the hook leaves those keys to
  // the page, which plays each press and release once through `play`.
  x.focus(main_window().id);
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == true; }));
  x.type_keys({"b", "space"});
  // The page's calls pass through the window's process: on a loaded machine
  // they may take longer than the hook's own path.
  EXPECT_TRUE(eventually([&] { return bridge("audioStats")["value"]["played"] == 10; }))
      << bridge("audioStats")["value"];
  g_usleep(800 * 1000);
  EXPECT_EQ(probe("keystroke").size(), 6u);
  EXPECT_EQ(bridge("audioStats")["value"]["played"], 10);

  // Paused sounds: keys elsewhere reach the page as declined, and sound nothing.
  x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  ASSERT_TRUE(bridge("update", json::array({{{"enabled", false}}}))["ok"]);
  x.type_keys({"c"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 8; })) << probe("keystroke");
  EXPECT_EQ(probe("keystroke")[6], json::parse(R"({"kind":"key","code":"KeyC","up":false,"outcome":"declined"})"));
  EXPECT_EQ(probe("keystroke")[7]["outcome"], "declined");
  g_usleep(800 * 1000);
  EXPECT_EQ(probe("keystroke").size(), 8u);
  EXPECT_EQ(bridge("audioStats")["value"]["played"], 10);
}

// Another program's full-screen window in front makes the program quiet
// without pausing it; leaving full screen brings the sound back at once.
TEST_F(Program, AFullScreenAppInFrontIsQuietUntilItLeavesFullScreen) {
  start();
  ASSERT_EQ(bridge("getState")["value"]["hookError"], "");
  ASSERT_TRUE(eventually([&] { return every_sound_ready(); }, std::chrono::seconds(60)));
  EXPECT_EQ(bridge("getState")["value"]["quiet"], false);

  // The test plays the window manager: the game's window is active and full screen.
  const unsigned long game = x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  x.set_fullscreen_state(game, true);
  x.make_active(game);
  ASSERT_TRUE(eventually([&] { return probe("quiet") == json::parse(R"([{"quiet":true}])"); })) << probe("quiet");
  EXPECT_EQ(bridge("getState")["value"]["quiet"], true);
  const TrayItemAddress item = tray_item();
  EXPECT_TRUE(eventually([&] {
    return tray_host->item_property(item, "Title") == "Plinkmoor \xC2\xB7 quiet while a full-screen app is in front";
  })) << tray_host->item_property(item, "Title");
  EXPECT_EQ(bridge("getState")["value"]["settings"]["enabled"], true);
  {
    SinkRecorder recorder(session.root.path / "quiet.raw");
    ASSERT_TRUE(recorder.wait_until_recording(5s));
    x.type_keys({"a", "space"});
    g_usleep(800 * 1000);
    EXPECT_LT(recorder.stop_and_peak(), 0.01f);
  }
  // The page hears of them, as declined.
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 4; })) << probe("keystroke");
  for (const json& key : probe("keystroke")) EXPECT_EQ(key["outcome"], "declined") << key;

  // Out of full screen: a key 250 ms later sounds.
  {
    SinkRecorder recorder(session.root.path / "loud.raw");
    ASSERT_TRUE(recorder.wait_until_recording(5s));
    x.set_fullscreen_state(game, false);
    g_usleep(250 * 1000);
    x.type_keys({"b"});
    ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 6; })) << probe("keystroke");
    EXPECT_EQ(probe("keystroke")[4]["outcome"], "played");
    EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  }
  EXPECT_EQ(probe("quiet"), json::parse(R"([{"quiet":true},{"quiet":false}])"));
  EXPECT_TRUE(eventually([&] {
    return tray_host->item_property(item, "Title") == "Plinkmoor \xC2\xB7 keyboard sounds";
  })) << tray_host->item_property(item, "Title");

  // With the setting off, full screen is not a reason to be quiet.
  ASSERT_TRUE(bridge("update", json::array({{{"quietFullscreen", false}}}))["ok"]);
  {
    SinkRecorder recorder(session.root.path / "setting-off.raw");
    ASSERT_TRUE(recorder.wait_until_recording(5s));
    x.set_fullscreen_state(game, true);
    g_usleep(250 * 1000);
    x.type_keys({"c"});
    ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 8; })) << probe("keystroke");
    EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  }
  EXPECT_EQ(probe("quiet").size(), 2u);
  EXPECT_EQ(bridge("getState")["value"]["quiet"], false);
}

// A window manager that refuses the program the focus (focus-stealing
// prevention, a start at login): the window shows without the keyboard, so
// keys typed elsewhere must still sound, at start and after each show.
TEST_F(Program, AWindowShownWithoutTheFocusLeavesKeysElsewhereSounding) {
  x.open_other_window();
  x.refuse_focus_requests();
  start();
  ASSERT_EQ(bridge("getState")["value"]["hookError"], "");
  EXPECT_TRUE(main_window().viewable);
  EXPECT_EQ(driver->run("done(document.hasFocus());"), false);
  x.type_keys({"a"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 2; })) << probe("keystroke");

  // Hidden and shown again by a second launch, and refused the focus again.
  ASSERT_TRUE(bridge("hide")["ok"]);
  ASSERT_TRUE(eventually([&] { return visibility() == "hidden"; }));
  ProgramRun second(session, "second");
  EXPECT_EQ(second.wait(20s), 0) << second.stderr_text();
  ASSERT_TRUE(eventually([&] { return visibility() == "visible"; }));
  EXPECT_EQ(driver->run("done(document.hasFocus());"), false);
  x.type_keys({"b"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 4; })) << probe("keystroke");
  EXPECT_EQ(probe("keystroke")[2]["code"], "KeyB");
}

// The audio server goes away while the program plays and comes back on the
// same socket: the keys fall to the page meanwhile, and native playback is
// heard again once the stream is reopened.
TEST_F(Program, AudioComesBackWhenTheAudioServerRestarts) {
  start();
  ASSERT_TRUE(eventually([&] { return every_sound_ready(); }, std::chrono::seconds(60)));
  x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  EXPECT_EQ(bridge("audioStats")["value"]["live"], true);

  AudioServerStopped server_down((session.root.path / "pulse-again.log").string());
  ASSERT_TRUE(server_down.stopped);
  EXPECT_TRUE(eventually([&] { return bridge("audioStats")["value"]["live"] == false; }));
  x.type_keys({"a"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 2; })) << probe("keystroke");
  EXPECT_EQ(probe("keystroke")[0]["outcome"], "no_output");

  ASSERT_TRUE(server_down.start());
  const auto back = std::chrono::steady_clock::now();
  const auto first_native = first_native_key(back, 3s);
  ASSERT_TRUE(first_native) << "no key played natively within 3 s: " << probe("keystroke");
  std::printf("audio server back: keys play natively again %lld ms later\n",
              static_cast<long long>(first_native->count()));
  {
    // And the native voice is heard: once the monitor flows (after the page's
    // own sounds of the lost keys have ended), one more key.
    ASSERT_NO_FATAL_FAILURE(hear_one_native_key("back.raw"));
    std::printf(
        "a native key heard %lld ms after the audio server came back\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()));
  }
  EXPECT_EQ(bridge("audioStats")["value"]["live"], true);

  // One line for the loss and one for the recovery.
  const std::vector<std::string> lines = audio_lines(driver->program_stderr());
  ASSERT_EQ(lines.size(), 2u) << driver->program_stderr();
  EXPECT_EQ(lines[0], "audio: the output stream stopped after a device error");
  EXPECT_EQ(lines[1], "audio: The audio output is back.");
}

// Started before the audio server (a login item that comes up before the
// desktop's sound server): the tray and the page say there is no audio
// output, and keys sound natively within 3 s of the server's arrival.
TEST_F(Program, StartedBeforeTheAudioServerItPlaysOnceTheServerArrives) {
  AudioServerStopped server_down((session.root.path / "pulse-late.log").string());
  ASSERT_TRUE(server_down.stopped);
  const auto launched = std::chrono::steady_clock::now();
  start();
  const TrayItemAddress item = tray_item();
  const auto status = [&] { return driver->run("done(document.getElementById('listener-status').textContent);"); };
  EXPECT_TRUE(eventually([&] { return status() == "No audio output"; })) << status();
  EXPECT_EQ(tray_host->item_property(item, "Title"), "Plinkmoor \xC2\xB7 no audio output");
  EXPECT_EQ(bridge("getState")["value"]["audioOutput"], false);
  x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  x.type_keys({"a"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 2; })) << probe("keystroke");
  EXPECT_EQ(probe("keystroke")[0]["outcome"], "no_output");

  g_usleep(static_cast<gulong>(
      std::chrono::duration_cast<std::chrono::microseconds>(10s - (std::chrono::steady_clock::now() - launched))
          .count()));
  ASSERT_TRUE(server_down.start());
  const auto arrived = std::chrono::steady_clock::now();
  const auto first_native = first_native_key(arrived, 3s);
  ASSERT_TRUE(first_native) << "no key played natively within 3 s: " << probe("keystroke");
  std::printf("audio server arrived: keys play natively %lld ms later\n",
              static_cast<long long>(first_native->count()));
  ASSERT_NO_FATAL_FAILURE(hear_one_native_key("late.raw"));
  EXPECT_TRUE(eventually([&] { return status() == "Listening across your apps"; })) << status();
  EXPECT_EQ(tray_host->item_property(item, "Title"), "Plinkmoor \xC2\xB7 keyboard sounds");
  EXPECT_EQ(audio_lines(driver->program_stderr()),
            (std::vector<std::string>{"audio: No audio output device was found.", "audio: The audio output is open."}))
      << driver->program_stderr();
}

// Hidden long enough, the window's process ends, and the web engine's with
// it; the resident keeps sounding every key, the tray keeps working, and
// opening the window starts a new one with every sound. No web engine is
// ever mapped into the resident, window or not.
TEST_F(Program, AHiddenWindowEndsItsProcessAndOpensAgainWithEverySound) {
  const std::string inspector = "127.0.0.1:" + std::to_string(free_loopback_port());
  session.extra.emplace_back("PLINKMOOR_TEST_RELEASE_DELAY_MS", "1000");
  session.extra.emplace_back("PLINKMOOR_TEST_AUTOMATION", "1");
  session.extra.emplace_back("WEBKIT_INSPECTOR_SERVER", inspector);
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program");
  const int pid = std::stoi(g_subprocess_get_identifier(program.process));
  EXPECT_EQ(web_engine_libraries(pid), std::set<std::string>{}) << "before the window";
  const TrayItemAddress item = tray_item();
  ASSERT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").size() == 1 && main_window().viewable; }));
  // The window's process with the page's web and network processes below it.
  ASSERT_TRUE(eventually([&] { return descendants(pid).size() >= 3; }));
  const int window_pid = x.pid_of(main_window().id);
  EXPECT_NE(window_pid, pid);
  EXPECT_TRUE(descendants(pid).contains(window_pid));
  EXPECT_FALSE(web_engine_libraries(window_pid).empty()) << "the window's process maps no web engine?";
  EXPECT_EQ(web_engine_libraries(pid), std::set<std::string>{}) << "while the window is open";

  // Closed once its page holds every sound: a moment later (the test's
  // delay) the window's process goes, and with it every bank but the
  // selected sound's.
  set_environment("XDG_RUNTIME_DIR", session.runtime.string());
  auto client = connect_channel_client("com.plinkmoor.desktop", {});
  ASSERT_TRUE(client) << client.error;
  ASSERT_TRUE(eventually(
      [&] {
        const auto stats = call_resident(**client, "audio_stats", json::object(), 5s);
        return stats && json::parse(*stats)["ready"] == 24;
      },
      60s));
  close_channel_client(**client);
  x.request_close(main_window().id);
  ASSERT_TRUE(eventually([&] { return descendants(pid).empty(); }, 60s)) << program.stderr_text();
  EXPECT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").empty(); }));
  EXPECT_EQ(web_engine_libraries(pid), std::set<std::string>{}) << "after the window";

  x.open_other_window();
  {
    SinkRecorder recorder(session.root.path / "released.raw");
    ASSERT_TRUE(recorder.wait_until_recording(3s));
    x.type_keys({"a", "space"});
    g_usleep(500 * 1000);
    EXPECT_GT(recorder.stop_and_peak(), 0.05f);
  }
  tray_host->click(item, menu_id(item, "Keyboard sounds"));
  EXPECT_TRUE(eventually([&] { return toggle_state(item) == 0; }));
  EXPECT_TRUE(eventually(
      [&] { return read_text(session.data / "settings.json").find("\"enabled\":false") != std::string::npos; }));
  {
    SinkRecorder recorder(session.root.path / "paused.raw");
    ASSERT_TRUE(recorder.wait_until_recording(3s));
    x.type_keys({"b"});
    g_usleep(500 * 1000);
    EXPECT_LT(recorder.stop_and_peak(), 0.01f);
  }
  tray_host->click(item, menu_id(item, "Keyboard sounds"));
  EXPECT_TRUE(eventually([&] { return toggle_state(item) == 1; }));
  EXPECT_TRUE(descendants(pid).empty());

  tray_host->click(item, menu_id(item, "Open Plinkmoor"));
  ASSERT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").size() == 1 && main_window().viewable; }));
  EXPECT_NE(x.pid_of(main_window().id), window_pid);
  driver = WebDriver::attach(session, inspector);
  ASSERT_EQ(driver->run(read_text(FIXTURES / "probe.js")), true);
  EXPECT_EQ(visibility(), "visible");
  EXPECT_TRUE(eventually([&] { return every_sound_ready(); }, 60s));
  // The studio is there with the selected sound marked, every card ready.
  EXPECT_TRUE(eventually([&] {
    return driver->run(
               "const cards = document.querySelectorAll('.sound-card');"
               "const marked = document.querySelector('.sound-card[aria-checked=\"true\"]');"
               "done(cards.length === 24 && document.querySelectorAll('.sound-card.loading').length === 0 &&"
               "  marked !== null && marked.dataset.sound === 'cream' &&"
               "  document.getElementById('preview-note').textContent === 'Ready to play');") == true;
  }));
  // Every sound rendered for the first page, the 23 let go with it again for
  // this one; the selected sound's stayed throughout.
  EXPECT_EQ(bridge("audioStats")["value"]["rendered"], 24 + 23);
  EXPECT_EQ(program.stderr_text().find("page: "), std::string::npos) << program.stderr_text();
  // Told to go, the first window's end is no failure.
  EXPECT_EQ(program.stderr_text().find("window: "), std::string::npos) << program.stderr_text();
  EXPECT_EQ(web_engine_libraries(pid), std::set<std::string>{});
}

// The window's process killed while keys are typed into another window at
// 10 a second: every key is heard, the resident says so once, and no window
// comes back until it is asked for.
TEST_F(Program, KillingTheWindowsProcessLosesNoKey) {
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program");
  const int pid = std::stoi(g_subprocess_get_identifier(program.process));
  const TrayItemAddress item = tray_item();
  ASSERT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").size() == 1 && main_window().viewable; }, 30s));
  ASSERT_TRUE(eventually([&] { return descendants(pid).size() >= 3; }, 30s));
  const int window_pid = x.pid_of(main_window().id);
  ASSERT_GT(window_pid, 0);
  ASSERT_NE(window_pid, pid);

  // The test asks the resident itself how many sounds it started.
  set_environment("XDG_RUNTIME_DIR", session.runtime.string());
  auto client = connect_channel_client("com.plinkmoor.desktop", {});
  ASSERT_TRUE(client) << client.error;
  const auto played = [&] {
    const auto stats = call_resident(**client, "audio_stats", json::object(), 5s);
    return stats ? json::parse(*stats)["played"].get<int>() : -1;
  };
  // Every sound rendered and the output open before the count starts.
  ASSERT_TRUE(eventually([&] { return played() >= 0; }));
  x.open_other_window();
  g_usleep(500 * 1000);
  const int before = played();
  for (int key = 0; key < 30; ++key) {
    if (key == 10) kill(window_pid, SIGKILL);
    x.type_keys({"a"});
    g_usleep(100 * 1000);
  }
  // A press and a release each.
  EXPECT_TRUE(eventually([&] { return played() == before + 60; })) << played() - before << " of 60";
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_TRUE(eventually([&] {
    return program.stderr_text().find("window: the window's process was ended by signal 9") != std::string::npos;
  })) << program.stderr_text();
  g_usleep(1000 * 1000);
  EXPECT_TRUE(x.windows_titled("Plinkmoor").empty());
  // The tray brings a new one.
  tray_host->click(item, menu_id(item, "Open Plinkmoor"));
  EXPECT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").size() == 1 && main_window().viewable; }, 30s));
  close_channel_client(**client);
}
