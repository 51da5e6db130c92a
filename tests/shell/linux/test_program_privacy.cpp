// Keys stay inside the program: typing makes it (and its page's processes)
// write no file but the settings, watched over the whole machine.

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <string>

#include "shell/linux/file_writes.h"
#include "shell/linux/processes.h"
#include "shell/linux/program_fixture.h"

using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(Program, KeysTypedElsewhereAreWrittenNowhere) {
  FileWrites writes;
  if (!writes.unavailable.empty()) GTEST_SKIP() << "cannot watch file writes here: " << writes.unavailable;
  start();
  ASSERT_TRUE(eventually(
      [&] {
        return driver->run(
                   "const card = document.querySelector('.sound-card[data-sound=\"cream\"]');"
                   "done(card !== null && !card.classList.contains('loading'));") == true;
      },
      std::chrono::seconds(120)));
  x.open_other_window();
  ASSERT_TRUE(eventually([&] { return driver->run("done(document.hasFocus());") == false; }));
  // The resident, whose child the window's process is.
  const int window = x.pid_of(main_window().id);
  ASSERT_GT(window, 0);
  const int program = process_parents()[window];
  ASSERT_GT(program, 0);
  g_usleep(1000 * 1000);  // what start-up still had to write
  writes.take();

  // A password typed elsewhere, and one settings change among the keys: the
  // settings file is the one thing the program may write, and shows the
  // watch sees the program's writes.
  x.type_keys({"s", "e", "c", "r", "e", "t", "Return"});
  ASSERT_TRUE(bridge("update", json::array({{{"volume", 44}}}))["ok"]);
  x.type_keys({"p", "i", "n", "space", "1", "2", "3", "4"});
  ASSERT_TRUE(eventually([&] { return probe("keystroke").size() == 30; })) << probe("keystroke");
  g_usleep(1000 * 1000);

  const std::set<pid_t> processes = process_tree(program);
  const std::string settings = (session.data / "settings.json").string();
  // The graphics driver (Mesa) keeps the shaders the page's drawing compiles
  // in its cache: programs for the GPU, the same for any key.
  const std::string shader_cache =
      (std::filesystem::path(PLINKMOOR_BINARY_DIR) / "test-cache/mesa_shader_cache/").string();
  std::string foreign;
  int settings_writes = 0;
  for (const auto& [pid, path] : writes.take()) {
    if (!processes.contains(pid) || path.starts_with(shader_cache)) continue;
    if (path == settings || path == settings + ".tmp")
      ++settings_writes;
    else
      foreign += path + "\n";
  }
  EXPECT_GT(settings_writes, 0) << "the watch saw none of the program's writes";
  EXPECT_EQ(foreign, "") << "written while keys were typed";
}
