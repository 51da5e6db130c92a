// End-to-end tests of the real program against what a damaged disk, a
// crashing page or another local program does to it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "channel/channel_client.h"
#include "channel/frame.h"
#include "platform/local_channel.h"
#include "shell/linux/processes.h"
#include "shell/linux/program_fixture.h"
#include "support/environment.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The program's web content processes: its children by parent id.
std::set<int> web_processes_of(int program) {
  std::set<int> found;
  for (const auto& [pid, parent] : process_parents())
    if (parent == program && process_name(pid).starts_with("WebKitWebProces")) found.insert(pid);
  return found;
}

// A port on the loopback interface that nothing listens on right now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool something_listens_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The names on the session bus.
std::vector<std::string> bus_names(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) throw std::runtime_error(error->message);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  std::vector<std::string> names;
  if (reply != nullptr) {
    GVariantIter* iter = nullptr;
    const char* name = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return names;
}

class Hardening : public Program {
 protected:
  // The window's process, which the page's web processes belong to.
  int program_pid() {
    const auto windows = x.windows_titled("Plinkmoor");
    return windows.empty() ? 0 : x.pid_of(windows.front().id);
  }

  // Whether the program still answers its page.
  bool answers() {
    try {
      driver->switch_to_frame(std::nullopt);
      return bridge("getState")["ok"] == true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Starts the program again after it ended.
  void start_again() {
    driver.reset();
    tray_host.reset();
    for (const auto& window : x.windows_titled("Plinkmoor"))
      if (const int pid = x.pid_of(window.id); pid > 0) kill(pid, SIGKILL);
    eventually([&] { return x.windows_titled("Plinkmoor").empty(); });
    start();
  }

  bool window_shown() {
    const auto windows = x.windows_titled("Plinkmoor");
    return !windows.empty() && windows.front().viewable;
  }

  // Kills the page's process and waits for the program to start another.
  // WebKit may keep a second, spare web process, and aborts the whole
  // program when one dies while being started, so only the page's own
  // process is killed: the largest.
  int page_process(int program) {
    int page = 0;
    long largest = -1;
    for (const int pid : web_processes_of(program)) {
      std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
      long size = 0, resident = 0;
      statm >> size >> resident;
      if (resident > largest) {
        largest = resident;
        page = pid;
      }
    }
    return page;
  }

  void kill_the_page(int program) {
    const int page = page_process(program);
    ASSERT_GT(page, 0) << "the page has no process";
    kill(page, SIGKILL);
    ASSERT_TRUE(eventually(
        [&] {
          const auto now = web_processes_of(program);
          return !now.empty() && !now.contains(page);
        },
        5s))
        << "no new web process";
  }
};

// Sends one body form to a command through fetch, XMLHttpRequest or
// sendBeacon from the document the driver is in, and answers what the sender
// saw: {status, text} for a response, {error} otherwise.
constexpr const char* SEND_BODY = R"(
const [form, sender, command] = arguments;
const url = 'ipc://localhost/' + command;
const encoded = (text) => new TextEncoder().encode(text);
const patch = '{"patch":{"volume":12}}';
const bodies = {
  none: () => undefined,
  bytes: () => encoded(patch),
  emptyBlob: () => new Blob([]),
  oneByteBlob: () => new Blob(['{']),
  blob: () => new Blob([patch]),
  formWithText: () => { const form = new FormData(); form.append('patch', '{}'); return form; },
  formWithBlob: () => { const form = new FormData(); form.append('patch', new Blob(['{}']), 'patch.json'); return form; },
  stream: () => new ReadableStream({ start(c) { c.enqueue(encoded(patch)); c.close(); } }),
};
const failed = (error) => done({ error: String((error && error.message) || error) });
try {
  const body = bodies[form]();
  if (sender === 'fetch') {
    fetch(url, { method: 'POST', body, duplex: 'half' })
      .then((r) => r.text().then((text) => done({ status: r.status, text })), failed);
  } else if (sender === 'xhr') {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.onload = () => done({ status: xhr.status, text: xhr.responseText });
    xhr.onerror = () => failed('network error');
    xhr.send(body);
  } else {
    const queued = navigator.sendBeacon(url, body);
    setTimeout(() => done({ error: queued ? 'queued' : 'not queued' }), 300);
  }
} catch (error) {
  failed(error);
}
)";

const char* const BODY_FORMS[] = {"none", "bytes",        "emptyBlob",    "oneByteBlob",
                                  "blob", "formWithText", "formWithBlob", "stream"};
const char* const SENDERS[] = {"fetch", "xhr", "beacon"};

const std::string MISSING_PATCH = "Command \"set_settings\" is missing its argument \"patch\".";
const std::string NOT_JSON = "The arguments of command \"set_settings\" are not valid JSON: ";
const std::string NOT_BYTES = "Commands are sent as text or bytes, not as a Blob, FormData or stream.";
const std::string UNREAD = "The request was not sent through the page's script interface; its body is not read.";

// What a sender should see. "answer": the command's answer; "400 TEXT": a
// refusal whose text starts with TEXT; "error TEXT": the sender fails with
// exactly TEXT; "error": it fails with some text of the engine's own.
std::string expected_outcome(const std::string& where, const std::string& sender, const std::string& form) {
  // The channel's 403 carries no CORS allowance, so another origin's sender
  // only sees a network error; WebKitGTK sends beacons over HTTP(S) alone.
  if (where == "elsewhere") return "error";
  if (sender == "beacon") return where == "page" && form != "none" && form != "bytes" ? "error " + NOT_BYTES : "error";
  // A frame the script interface does not reach (about:srcdoc) sends as it is.
  if (where == "sameOrigin") return sender == "fetch" && form == "stream" ? "error" : "400 " + UNREAD;
  if (sender == "xhr" && form != "none" && form != "bytes") return "error " + NOT_BYTES;
  if (form == "none" || form == "emptyBlob") return "400 " + MISSING_PATCH;
  if (form == "bytes" || form == "blob" || form == "stream") return "answer";
  if (form == "formWithBlob") return "error";  // WebKit cannot read a Blob in FormData into bytes
  return "400 " + NOT_JSON;
}

bool outcome_is(const json& outcome, const std::string& expected) {
  if (expected == "answer") return outcome.value("status", 0) == 200;
  if (expected == "error") return outcome.contains("error") && !outcome["error"].get<std::string>().empty();
  if (expected.starts_with("error ")) return outcome.value("error", "") == expected.substr(6);
  return outcome.value("status", 0) == 400 && outcome.value("text", "").starts_with(expected.substr(4));
}
}  // namespace

TEST_F(Hardening, SettingsFilesThatCannotBeReadStartWithDefaults) {
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> shapes = {
      {"a folder", [](const auto& path) { std::filesystem::create_directories(path); }},
      {"a FIFO", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const auto& [name, make] : shapes) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(session.data);
    std::filesystem::create_directories(session.data);
    make(session.data / "settings.json");
    ProgramRun program(session, "program");
    EXPECT_TRUE(eventually([&] { return window_shown(); }, 20s)) << program.stderr_text();
    EXPECT_EQ(program.stderr_text().find("could not start"), std::string::npos) << program.stderr_text();
    kill(std::stoi(g_subprocess_get_identifier(program.process)), SIGTERM);
    EXPECT_TRUE(program.wait(10s).has_value());
    ASSERT_TRUE(eventually([&] { return x.windows_titled("Plinkmoor").empty(); }));
  }
}

TEST_F(Hardening, ASettingsFileThatDidNotLoadIsKeptAndAnEditOnDiskReachesThePage) {
  const auto path = session.data / "settings.json";
  std::filesystem::create_directories(session.data);
  write_text(path, R"({"volume":)");
  start();
  ASSERT_TRUE(bridge("update", json::array({json{{"volume", 30}}}))["ok"]);
  EXPECT_EQ(read_text(session.data / "settings.json.bad"), R"({"volume":)");
  const std::string kept = "settings.json could not be read; kept it as settings.json.bad.";
  EXPECT_TRUE(eventually([&] { return driver->run("done(document.getElementById('notice').textContent);") == kept; }));
  EXPECT_NE(driver->program_stderr().find("settings: " + kept + "\n"), std::string::npos) << driver->program_stderr();

  // Edited by hand, saved the way editors do (a new file renamed over it).
  write_text(session.data / "settings.json.edit", R"({"volume":70,"sound":"ink"})");
  std::filesystem::rename(session.data / "settings.json.edit", path);
  EXPECT_TRUE(eventually([&] { return driver->run("done(document.getElementById('volume').value);") == "70"; }, 5s));
  const json state = bridge("getState");
  EXPECT_EQ(state["value"]["settings"]["sound"], "ink");
  EXPECT_EQ(read_text(path), R"({"volume":70,"sound":"ink"})");  // read, never written back
}

// WebDriver ends its session when the page's process dies, so the page that
// comes back is seen the way the user sees it: drawn again.
TEST_F(Hardening, AKilledPageComesBackWithinFiveSeconds) {
  ProgramRun run(session, "program");
  ASSERT_TRUE(eventually([&] { return window_shown(); }, 20s)) << run.stderr_text();
  const unsigned long window = x.windows_titled("Plinkmoor").front().id;
  const auto drawn = [&] { return x.distinct_colours(window) > 50; };
  ASSERT_TRUE(eventually(drawn, 30s)) << "the studio was never drawn";
  const int program = program_pid();
  ASSERT_GT(program, 0);
  const auto killed = std::chrono::steady_clock::now();
  kill_the_page(program);
  const std::string reloaded = "page: the page's process ended (crashed or was killed); loading the page again\n";
  ASSERT_TRUE(eventually([&] { return run.stderr_text().find(reloaded) != std::string::npos; }, 5s))
      << run.stderr_text();
  // The dead page's last picture may stay on screen until the new one draws;
  // a crash leaves it blank first on some machines, so only the end counts.
  EXPECT_TRUE(eventually(drawn, 5s)) << "the page was not drawn again";
  std::cerr << "page back after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()
            << " ms\n";
}

TEST_F(Hardening, APageThatKeepsDyingIsLeftDownWithAPlainMessage) {
  ProgramRun run(session, "program");
  ASSERT_TRUE(eventually([&] { return window_shown(); }, 20s)) << run.stderr_text();
  const int program = program_pid();
  ASSERT_GT(program, 0);
  const unsigned long window = x.windows_titled("Plinkmoor").front().id;
  // Each page is killed once it is drawn and its process well started:
  // WebKit itself aborts the program when a web process dies in the middle
  // of being started (its launch handshake), which no handler can catch.
  const auto drawn = [&] { return x.distinct_colours(window) > 50; };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(eventually(drawn, 30s)) << "the studio was never drawn";
    g_usleep(3000 * 1000);
    kill_the_page(program);
    if (HasFatalFailure()) FAIL() << run.stderr_text();
  }
  g_usleep(3000 * 1000);
  ASSERT_TRUE(eventually(drawn, 30s));
  kill(page_process(program), SIGKILL);
  const std::string given_up =
      "page: the page's process ended (crashed or was killed); not loading it again after 3 times within a minute\n";
  EXPECT_TRUE(eventually([&] { return run.stderr_text().find(given_up) != std::string::npos; }, 5s))
      << run.stderr_text();
  // The program runs on, its window showing the message instead of a blank page.
  g_usleep(1000 * 1000);
  EXPECT_TRUE(web_processes_of(program).empty());
  ASSERT_TRUE(window_shown()) << run.stderr_text();
  EXPECT_GT(x.distinct_colours(window), 2) << "the window is blank";
  EXPECT_EQ(kill(program, 0), 0);
  std::filesystem::create_directories(ARTIFACTS);
  x.save_screen(ARTIFACTS / "shell-page-given-up.png");
}

TEST_F(Hardening, InspectorVariablesOpenNoListener) {
  const int http = free_port();
  const int remote = free_port();
  session.extra = {{"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(http)},
                   {"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(remote)}};
  ProgramRun program(session, "program");
  ASSERT_TRUE(eventually([&] { return window_shown(); }, 20s)) << program.stderr_text();
  // The listeners, when opened, open with the page's first load.
  ASSERT_TRUE(eventually([&] { return !web_processes_of(program_pid()).empty(); }, 10s));
  g_usleep(2000 * 1000);
  EXPECT_FALSE(something_listens_on(http));
  EXPECT_FALSE(something_listens_on(remote));
}

TEST_F(Hardening, ATrayImageThatCannotBeWrittenStillGivesATray) {
  // A plain file where the runtime folder should be: nothing can be written below it.
  const auto blocked = session.root.path / "runtime";
  write_text(blocked, "not a folder");
  session.extra = {{"XDG_RUNTIME_DIR", blocked.string()}};
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program");
  const auto item = tray_host->wait_for_item();
  ASSERT_TRUE(item.has_value()) << program.stderr_text();
  EXPECT_TRUE(eventually([&] { return window_shown(); }, 20s)) << program.stderr_text();
  EXPECT_NE(program.stderr_text().find("tray: the tray image could not be saved ("), std::string::npos)
      << program.stderr_text();
  EXPECT_EQ(program.stderr_text().find("could not start"), std::string::npos) << program.stderr_text();
}

TEST_F(Hardening, AMissingRuntimeFolderIsMadeForTheOwnerAlone) {
  const auto runtime = session.root.path / "runtime";
  session.extra = {{"XDG_RUNTIME_DIR", runtime.string()}};
  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program");
  ASSERT_TRUE(tray_host->wait_for_item().has_value()) << program.stderr_text();
  const auto folder = runtime / "com.plinkmoor.desktop";
  ASSERT_TRUE(std::filesystem::exists(folder / "icons/com.plinkmoor.desktop-tray.png")) << program.stderr_text();
  for (const auto& path : {runtime, folder, folder / "icons"}) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
  }
}

// WebKitGTK publishes any page whose audio plays as a media player on the
// session bus (MPRIS) and has no setting to stop it; turning off the page's
// MediaSession feature does not. From 2.52 on it drops players that have no
// title, as the page's have none. Until then this cannot hold.
TEST_F(Hardening, ThePagesAudioIsNotADesktopMediaPlayer) {
  if (WEBKIT_VERSION_MAJOR == 2 && WEBKIT_VERSION_MINOR < 52)
    GTEST_SKIP() << "WebKitGTK " << WEBKIT_VERSION << " publishes playing pages on MPRIS with no switch to stop it";
  start();
  EXPECT_EQ(driver->run("const context = new AudioContext();"
                        "const tone = context.createOscillator(); tone.connect(context.destination); tone.start();"
                        "setTimeout(() => done(context.state), 1500);"),
            "running");
  g_usleep(500 * 1000);
  for (const std::string& name : bus_names(session.bus_address))
    EXPECT_FALSE(name.starts_with("org.mpris.MediaPlayer2")) << name;
}

// One Plinkmoor serves the channel: a socket left behind by one that ended
// is taken over; a live one that never answers leaves a later launch a plain
// line instead of a hang.
TEST_F(Hardening, TheChannelDecidesWhichPlinkmoorRuns) {
  const auto folder = session.runtime / "com.plinkmoor.desktop";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  {
    // A socket file nobody serves any more.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "channel").c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
  }
  {
    ProgramRun program(session, "program", {"--background"});
    tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
    ASSERT_TRUE(tray_host->wait_for_item().has_value()) << program.stderr_text();
    ProgramRun again(session, "again", {"--background"});
    EXPECT_EQ(again.wait(20s), 0) << again.stderr_text();
    EXPECT_EQ(again.stderr_text(), "");
  }
  tray_host.reset();
  // A process that holds the channel's lock and serves nothing.
  const int lock = open((folder / "lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  std::filesystem::remove(folder / "channel");
  ProgramRun program(session, "held");
  EXPECT_EQ(program.wait(30s), 1) << program.stderr_text();
  EXPECT_TRUE(
      program.stderr_text().starts_with("Plinkmoor could not start: another Plinkmoor is running but did not answer: "))
      << program.stderr_text();
  close(lock);
}

// The resident's channel takes this user's clients alone, and a client that
// breaks its rules is dropped while keys go on sounding and the window on
// answering.
TEST_F(Hardening, TheChannelRefusesStrangersAndDropsBadClients) {
  start();
  const std::string runtime = session.runtime.string();
  set_environment("XDG_RUNTIME_DIR", runtime);
  auto address = channel_address("com.plinkmoor.desktop");
  ASSERT_TRUE(address) << address.error;
  if (geteuid() == 0) {
    // Another user: the folder keeps it out, the peer check would close it.
    std::filesystem::permissions(session.runtime, std::filesystem::perms::all);
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      _exit(connect_to_channel("com.plinkmoor.desktop") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user reached the resident";
    std::filesystem::permissions(session.runtime, std::filesystem::perms::owner_all);
  }
  const auto send_raw = [&](const std::string& bytes) {
    auto stream = connect_to_channel("com.plinkmoor.desktop");
    EXPECT_TRUE(stream) << stream.error;
    if (!stream) return false;
    (void)write_to_stream(**stream, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 2s);
    std::uint8_t buffer[4096];
    // Dropped: the resident closes the connection.
    for (int i = 0; i < 100; ++i) {
      auto count = read_from_stream(**stream, buffer, 100ms);
      if (count && *count == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(send_raw(encode_frame("garbage, not JSON")));
  EXPECT_TRUE(send_raw(std::string("\x00\x00\x00\x7f", 4)));  // 2 GiB announced
  std::string deep = "{\"id\":1,\"command\":\"get_state\",\"args\":{\"a\":";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  EXPECT_TRUE(send_raw(encode_frame(deep + "}}")));
  // An unknown command is refused with its text, and the client stays.
  auto client = connect_channel_client("com.plinkmoor.desktop", {});
  ASSERT_TRUE(client) << client.error;
  EXPECT_EQ(call_resident(**client, "rm_rf", {}, 5s).error, "Command \"rm_rf\" does not exist.");
  EXPECT_TRUE(call_resident(**client, "get_state", {}, 5s));
  close_channel_client(**client);
  // The window still answers through the resident, which still sounds keys.
  EXPECT_TRUE(answers());
  x.open_other_window();
  hear_one_native_key("after-bad-clients.raw");
}

// A request body in any form the engine hands over, from the page, from a
// frame of its origin the script interface does not reach, and from a frame of
// another origin: each gets an answer and the program runs on. WebKitGTK's
// UI process crashed reading any Blob-backed body (Blob, File, FormData with
// one), even one from another origin, which is now refused before its body.
TEST_F(Hardening, EveryRequestBodyFormGetsAnAnswerAndTheProgramRunsOn) {
  start();
  const auto enter = [&](const std::string& where) {
    driver->switch_to_frame(std::nullopt);
    if (where == "page") return;
    // An about:srcdoc frame has its parent's origin; sandboxed, an opaque one.
    const int index = driver->run(
        "const where = arguments[0];"
        "let frame = document.querySelector(`iframe[data-where=\"${where}\"]`);"
        "if (frame === null) {"
        "  frame = document.createElement('iframe');"
        "  frame.dataset.where = where;"
        "  if (where === 'elsewhere') frame.sandbox = 'allow-scripts';"
        "  frame.srcdoc = '<p>frame</p>';"
        "  document.body.append(frame);"
        "}"
        "done(Array.from({ length: window.frames.length }, (_, i) => window.frames[i]).indexOf(frame.contentWindow));",
        json::array({where}));
    driver->switch_to_frame(index);
    ASSERT_EQ(driver->run("done(self.origin);"), where == "elsewhere" ? "null" : "plinkmoor://localhost");
  };
  std::vector<std::string> ended;
  for (const std::string where : {"elsewhere", "sameOrigin", "page"}) {
    for (const char* sender : SENDERS) {
      for (const char* form : BODY_FORMS) {
        const std::string name = where + " " + sender + " " + form;
        enter(where);
        json outcome;
        try {
          outcome = driver->run(SEND_BODY, json::array({form, sender, "set_settings"}));
        } catch (const std::exception& error) {
          outcome = {{"driver", error.what()}};
        }
        const std::string expected = expected_outcome(where, sender, form);
        EXPECT_TRUE(outcome_is(outcome, expected)) << name << ": " << outcome.dump() << ", not " << expected;
        if (!answers()) {
          ended.push_back(name);
          start_again();
        }
      }
    }
    // Nothing from another origin ran.
    if (where == "elsewhere") {
      EXPECT_EQ(bridge("getState")["value"]["settings"]["volume"], 45.0);
    }
  }
  EXPECT_EQ(ended, std::vector<std::string>{}) << "the program ended after these";

  // A settings patch past 64 KiB is refused before it is parsed.
  driver->switch_to_frame(std::nullopt);
  EXPECT_EQ(driver->run("window.__plinkmoorShell.invoke('set_settings', { patch: {}, pad: ' '.repeat(65536) })"
                        ".then(() => done('answered'), (error) => done(error.message));"),
            std::string("The request is larger than 64 KiB."));
  EXPECT_TRUE(answers());
}
