// The user's own sounds in the real program: sound files handed to a
// running Plinkmoor from the command line (and opened as a file manager
// opens them), and a saved sound, the designer's draft and a deleted
// selection as heard on the audio server's null sink.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "packs/pack_fixtures.h"
#include "shell/linux/audio_recorder.h"
#include "shell/linux/desktop_session.h"
#include "shell/linux/program_fixture.h"
#include "support/temp_folder.h"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in the session to its end, its output kept.
Finished run_to_end(const DesktopSession& session, const std::vector<std::string>& arguments) {
  GSubprocessLauncher* launcher =
      session.launcher(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  const std::string program = program_path().string();
  std::vector<const char*> argv = {program.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) throw std::runtime_error(std::string("plinkmoor: ") + error->message);
  char* out = nullptr;
  char* err = nullptr;
  Finished finished;
  if (g_subprocess_communicate_utf8(process, nullptr, nullptr, &out, &err, &error)) {
    finished.out = out != nullptr ? out : "";
    finished.err = err != nullptr ? err : "";
    if (g_subprocess_get_if_exited(process)) finished.status = g_subprocess_get_exit_status(process);
  }
  g_free(out);
  g_free(err);
  g_clear_error(&error);
  g_object_unref(process);
  return finished;
}

const json& catalogue_switch(const std::string& id) {
  static const json catalogue =
      json::parse(read_text(std::filesystem::path(PLINKMOOR_SOURCE_DIR) / "resources/catalogue.json"));
  for (const json& sound : catalogue["switches"])
    if (sound["id"] == id) return sound;
  throw std::runtime_error("no switch " + id);
}

// A switch's recipe as the designer leaves it: mx-blue's, with a loud click
// and the loudness given.
json clicky_profile(double loudness) {
  json profile = catalogue_switch("mx-blue")["profile"];
  profile["click"] = {{"freq", 4000}, {"gain", 1.5}, {"release", 0.5}};
  profile["loudness"] = loudness;
  return profile;
}

std::vector<std::string> ids_of(const json& sounds) {
  std::vector<std::string> ids;
  for (const json& sound : sounds) ids.push_back(sound["id"]);
  return ids;
}

}  // namespace

class ProgramSounds : public Program {
 protected:
  // The page records the user-sounds and notice events as they come.
  void start_with_sound_probes() {
    start();
    ASSERT_EQ(driver->run("window.probe.userSounds = []; window.probe.notice = [];"
                          "window.plinkmoor.onUserSounds((payload) => window.probe.userSounds.push(payload));"
                          "window.plinkmoor.onNotice((payload) => window.probe.notice.push(payload));"
                          "done(true);"),
              true);
  }

  json state() {
    const json answer = bridge("getState");
    EXPECT_TRUE(answer["ok"]) << answer;
    return answer["value"];
  }

  // Types one key into another window: the loudest sample the null sink
  // carried while its press and release played natively.
  float loudest_key(const std::string& recording) {
    SinkRecorder recorder(session.root.path / (recording + ".raw"));
    EXPECT_TRUE(recorder.wait_until_recording(3s));
    const int played = bridge("audioStats")["value"]["played"].get<int>();
    x.type_keys({"a"});
    EXPECT_TRUE(eventually([&] { return bridge("audioStats")["value"]["played"] == played + 2; })) << recording;
    g_usleep(300 * 1000);
    return recorder.stop_and_peak();
  }
};

// A sound file imported while no Plinkmoor runs is there when it starts;
// then --import and a file opened as a file manager opens it are handed to
// the running one, which saves them and shows them in its window at once; a
// refused file changes nothing there either.
TEST_F(ProgramSounds, ImportsAreHandedToTheRunningProgramAndReachItsWindow) {
  const std::filesystem::path file = session.root.path / "bright.plinkmoor-sound";
  std::ofstream(file) << json{
      {"format", "plinkmoor-sound"},
      {"version", 1},
      {"name", "Bright blue"},
      {"base", "mx-blue"},
      {"profile",
       clicky_profile(0.9)}}.dump();
  const Finished before = run_to_end(session, {"--import", file.string()});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, "my-bright-blue\n");

  start_with_sound_probes();
  EXPECT_EQ(ids_of(state()["userSounds"]), std::vector<std::string>{"my-bright-blue"});

  const Finished handed = run_to_end(session, {"--import", file.string()});
  ASSERT_EQ(handed.status, 0) << handed.err;
  EXPECT_EQ(handed.out, "my-bright-blue-2\n");
  EXPECT_EQ(handed.err, "");
  const std::vector<std::string> two = {"my-bright-blue", "my-bright-blue-2"};
  ASSERT_TRUE(eventually([&] { return probe("userSounds").size() == 1; })) << probe("userSounds");
  EXPECT_EQ(ids_of(probe("userSounds")[0]["sounds"]), two);
  EXPECT_EQ(ids_of(state()["userSounds"]), two);
  EXPECT_EQ(ids_of(json::parse(read_text(session.data / "sounds.json"))["sounds"]), two);
  EXPECT_EQ(state()["userSounds"][1]["profile"], clicky_profile(0.9));

  const std::filesystem::path bad = session.root.path / "bad.plinkmoor-sound";
  std::ofstream(bad) << R"({"format":"plinkmoor-sound","version":2,"name":"Later","base":"cream"})";
  const Finished refused = run_to_end(session, {"--import", bad.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "This sound file has version 2; this Plinkmoor reads version 1.\n");

  // Opened from a file manager with the window hidden: imported, and the
  // window comes back showing it.
  ASSERT_TRUE(bridge("hide")["ok"]);
  ASSERT_TRUE(eventually([&] { return !main_window().viewable; }));
  const Finished opened = run_to_end(session, {file.string()});
  ASSERT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.out, "my-bright-blue-3\n");
  EXPECT_TRUE(eventually([&] { return main_window().viewable; }));
  ASSERT_TRUE(eventually([&] { return probe("userSounds").size() == 2; })) << probe("userSounds");
  EXPECT_EQ(ids_of(probe("userSounds")[1]["sounds"]),
            (std::vector<std::string>{"my-bright-blue", "my-bright-blue-2", "my-bright-blue-3"}));
  EXPECT_EQ(ids_of(state()["userSounds"]).size(), 3u);
  EXPECT_TRUE(probe("errors").empty()) << probe("errors");
}

// Keys typed into another window play the selected sound of the user's own,
// the designer's draft while it is held, and Creamy keys once the selected
// sound is deleted, which the page is told in words. Each sound's presses
// are levelled to its loudness (Creamy keys: about 0.74), so each is told
// apart by its peak on the null sink.
TEST_F(ProgramSounds, SavedSoundsAndTheDraftPlayEveryKeyAndADeletedSelectionFallsBack) {
  start_with_sound_probes();
  ASSERT_TRUE(eventually([&] { return every_sound_ready(); }, 60s));
  x.open_other_window();
  const float creamy = loudest_key("creamy");
  ASSERT_GT(creamy, 0.05f);

  const json saved = bridge(
      "saveUserSound", json::array({{{"name", "Loud click"}, {"base", "mx-blue"}, {"profile", clicky_profile(1)}}}));
  ASSERT_TRUE(saved["ok"]) << saved;
  EXPECT_EQ(saved["value"]["id"], "my-loud-click");
  ASSERT_TRUE(eventually([&] { return probe("userSounds").size() == 1; }));
  ASSERT_TRUE(bridge("update", json::array({{{"sound", "my-loud-click"}}}))["ok"]);
  ASSERT_TRUE(eventually([&] { return bridge("audioStats")["value"]["ready"] == 25; }, 30s));
  const float loud = loudest_key("loud");
  EXPECT_GT(loud, 1.2f * creamy) << "creamy " << creamy;

  // The draft: the same recipe at a third of the loudness, until let go.
  const json draft = {{"base", "mx-blue"}, {"profile", clicky_profile(0.33)}};
  ASSERT_EQ(bridge("setDraft", json::array({draft}))["value"], true);
  const float drafted = loudest_key("draft");
  EXPECT_GT(drafted, 0.25f * loud) << "loud " << loud;
  EXPECT_LT(drafted, 0.45f * loud) << "loud " << loud;
  ASSERT_EQ(bridge("setDraft", json::array({nullptr}))["value"], true);
  EXPECT_GT(loudest_key("let-go"), 0.9f * loud);

  const json deleted = bridge("deleteUserSound", json::array({"my-loud-click"}));
  ASSERT_TRUE(deleted["ok"]) << deleted;
  const std::string notice = "Loud click was deleted; Plinkmoor plays Creamy keys now.";
  EXPECT_TRUE(eventually([&] { return probe("notice") == json::array({notice}); })) << probe("notice");
  EXPECT_EQ(state()["settings"]["sound"], "cream");
  EXPECT_EQ(state()["userSounds"], json::array());
  EXPECT_EQ(json::parse(read_text(session.data / "settings.json"))["sound"], "cream");
  EXPECT_TRUE(
      eventually([&] { return driver->run("done(document.getElementById('notice').textContent);") == notice; }));
  EXPECT_NEAR(loudest_key("fallen-back"), creamy, 0.1f * creamy);
  EXPECT_TRUE(probe("errors").empty()) << probe("errors");
}

namespace {

// How strongly `samples` hold `frequency` (Goertzel), at 48 kHz.
double tone_power(const std::vector<float>& samples, std::size_t from, std::size_t count, double frequency) {
  const double w = 2 * 3.14159265358979 * frequency / 48000.0;
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < std::min(samples.size(), from + count); ++i) {
    const double s0 = samples[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

// Where sound starts at or after `from`: the first 5 ms louder than `level`.
std::optional<std::size_t> onset(const std::vector<float>& samples, std::size_t from, float level) {
  for (std::size_t i = from; i + 240 <= samples.size(); i += 240) {
    float peak = 0;
    for (std::size_t j = i; j < i + 240; ++j) peak = std::max(peak, std::fabs(samples[j]));
    if (peak > level) return i;
  }
  return std::nullopt;
}

}  // namespace

// A recorded pack with a tone of its own for A and for S, imported from the
// command line into the running program and selected: A then S typed into
// another window sound as those two tones, in that order.
TEST_F(ProgramSounds, AnImportedPacksKeysEachPlayTheirOwnRecording) {
  const std::filesystem::path pack = session.root.path / "Two Tones";
  write_files(pack, {{"config.json", bytes_of(R"({"id":"x","name":"Two Tones","key_define_type":"multi",)"
                                              R"("defines":{"30":"a.wav","31":"s.wav","57":null}})")},
                     {"a.wav", tone_wav({600}, 150, 44100, 1)},
                     {"s.wav", tone_wav({1500}, 150, 44100, 1)}});
  start_with_sound_probes();
  ASSERT_EQ(driver->run("window.probe.packs = []; window.plinkmoor.onPacks((p) => window.probe.packs.push(p));"
                        "done(true);"),
            true);
  const Finished imported = run_to_end(session, {"--import", pack.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "pack-two-tones\n");
  ASSERT_TRUE(eventually([&] { return probe("packs").size() == 1; })) << probe("packs");
  EXPECT_EQ(state()["packs"], json::parse(R"([{"id":"pack-two-tones","name":"Two Tones","keys":2,"channels":1}])"));

  ASSERT_TRUE(bridge("update", json::array({{{"sound", "pack-two-tones"}, {"variation", false}}}))["ok"]);
  ASSERT_TRUE(eventually([&] { return bridge("audioStats")["value"]["ready"] == 25; }, 60s));
  x.open_other_window();

  SinkRecorder recorder(session.root.path / "two-tones.raw");
  ASSERT_TRUE(recorder.wait_until_recording(3s));
  const int played = bridge("audioStats")["value"]["played"].get<int>();
  x.type_keys({"a"});
  g_usleep(500 * 1000);
  x.type_keys({"s"});
  // The pack has no releases: two presses, two voices.
  ASSERT_TRUE(eventually([&] { return bridge("audioStats")["value"]["played"] == played + 2; }));
  g_usleep(300 * 1000);
  const std::vector<float> heard = recorder.stop_and_samples();

  const auto first = onset(heard, 0, 0.02f);
  ASSERT_TRUE(first) << "nothing heard";
  const auto second = onset(heard, *first + 48000 * 3 / 10, 0.02f);
  ASSERT_TRUE(second) << "one key heard";
  const std::size_t window = 48000 / 20;  // 50 ms of each tone
  EXPECT_GT(tone_power(heard, *first, window, 600), 10 * tone_power(heard, *first, window, 1500));
  EXPECT_GT(tone_power(heard, *second, window, 1500), 10 * tone_power(heard, *second, window, 600));
  EXPECT_TRUE(probe("errors").empty()) << probe("errors");
}

namespace {

const TrayMenuEntry* entry_labelled(const std::vector<TrayMenuEntry>& entries, const std::string& label) {
  for (const TrayMenuEntry& entry : entries) {
    if (entry.label == label) return &entry;
    if (const TrayMenuEntry* inner = entry_labelled(entry.children, label)) return inner;
  }
  return nullptr;
}

std::vector<std::string> labels_of(const std::vector<TrayMenuEntry>& entries) {
  std::vector<std::string> labels;
  for (const TrayMenuEntry& entry : entries) labels.push_back(entry.label);
  return labels;
}

}  // namespace

// The tray's Sound submenu as a desktop panel reads it over dbusmenu, with
// no window open: every sound by group, the selected one's radio mark, a
// choice saved to settings.json, and the menu following a pack handed to the
// running program and an edit of settings.json.
TEST_F(ProgramSounds, TheTraysSoundMenuListsEverySoundAndChoosingOneSelectsIt) {
  const std::filesystem::path shared_file = session.root.path / "night.plinkmoor-sound";
  std::ofstream(shared_file) << json{{"format", "plinkmoor-sound"},
                                     {"version", 1},
                                     {"name", "Night red"},
                                     {"base", "mx-red"},
                                     {"profile", catalogue_switch("mx-red")["profile"]}}
                                    .dump();
  const Finished own = run_to_end(session, {"--import", shared_file.string()});
  ASSERT_EQ(own.status, 0) << own.err;
  ASSERT_EQ(own.out, "my-night-red\n");
  const auto make_pack = [&](const std::string& name, double hz) {
    const std::filesystem::path pack = session.root.path / name;
    write_files(pack, {{"config.json", bytes_of(R"({"id":"x","name":")" + name +
                                                R"(","key_define_type":"multi","defines":{"30":"a.wav"}})")},
                       {"a.wav", tone_wav({hz}, 100, 44100, 1)}});
    return pack;
  };
  ASSERT_EQ(run_to_end(session, {"--import", make_pack("Box Jade", 600).string()}).status, 0);

  tray_host = std::make_unique<StatusNotifierHost>(session.bus_address);
  ProgramRun program(session, "program", {"--background"});
  const TrayItemAddress item = tray_item();
  const auto menu = tray_host->menu(item);
  ASSERT_EQ(labels_of(menu),
            (std::vector<std::string>{"Open Plinkmoor", "Keyboard sounds", "Sound", "", "Quit Plinkmoor"}));
  const TrayMenuEntry& sound = menu[2];
  EXPECT_EQ(sound.children_display, "submenu");
  EXPECT_EQ(labels_of(sound.children),
            (std::vector<std::string>{"Mechanical switches", "Originals", "My sounds", "Imported"}));
  EXPECT_EQ(sound.children[0].children.size(), 20u);
  EXPECT_EQ(labels_of(sound.children[1].children),
            (std::vector<std::string>{"Creamy keys", "Crisp click", "The typewriter", "Bubble pop"}));
  EXPECT_EQ(labels_of(sound.children[2].children), std::vector<std::string>{"Night red"});
  EXPECT_EQ(labels_of(sound.children[3].children), std::vector<std::string>{"Box Jade"});
  std::vector<std::string> marked;
  for (const TrayMenuEntry& group : sound.children)
    for (const TrayMenuEntry& entry : group.children) {
      EXPECT_EQ(entry.toggle_type, "radio") << entry.label;
      if (entry.toggle_state == 1) marked.push_back(entry.label);
    }
  EXPECT_EQ(marked, std::vector<std::string>{"Creamy keys"});

  const auto state_of = [&](const std::string& label) {
    const auto now = tray_host->menu(item);
    const TrayMenuEntry* entry = entry_labelled(now, label);
    return entry != nullptr ? entry->toggle_state : -2;
  };
  const auto saved_sound = [&] {
    const json saved = json::parse(read_text(session.data / "settings.json"), nullptr, false);
    return saved.is_object() ? saved.value("sound", "") : "";
  };
  tray_host->click(item, entry_labelled(menu, "Blue")->id);
  EXPECT_TRUE(eventually([&] { return saved_sound() == "mx-blue"; })) << program.stderr_text();
  EXPECT_TRUE(eventually([&] { return state_of("Blue") == 1 && state_of("Creamy keys") == 0; }));

  // A pack handed to the running program joins the menu; the mark stays.
  ASSERT_EQ(run_to_end(session, {"--import", make_pack("Alps", 900).string()}).status, 0);
  EXPECT_TRUE(eventually([&] {
    const auto now = tray_host->menu(item);
    const TrayMenuEntry* imported = entry_labelled(now, "Imported");
    return imported != nullptr && labels_of(imported->children) == std::vector<std::string>{"Alps", "Box Jade"};
  }));
  EXPECT_EQ(state_of("Blue"), 1);

  // An edit on disk moves the mark; choosing the pack from the menu saves it.
  write_text(session.data / "settings.json", R"({"sound":"my-night-red"})");
  EXPECT_TRUE(eventually([&] { return state_of("Night red") == 1 && state_of("Blue") == 0; }));
  tray_host->click(item, entry_labelled(tray_host->menu(item), "Alps")->id);
  EXPECT_TRUE(eventually([&] { return saved_sound() == "pack-alps"; }));
  EXPECT_TRUE(eventually([&] { return state_of("Alps") == 1 && state_of("Night red") == 0; }));

  tray_host->click(item, entry_labelled(tray_host->menu(item), "Quit Plinkmoor")->id);
  EXPECT_EQ(program.wait(10s), 0) << program.stderr_text();
}
