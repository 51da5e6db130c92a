// The file watch on the GLib main loop, as the program's main thread runs it:
// every way an editor or a dotfiles tool changes the file is reported, through
// a link too, and nothing after the watch stops.

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/file_watch.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

struct FileWatchTest : testing::Test {
  TempFolder folder;
  std::filesystem::path path = folder.path / "settings.json";
  std::shared_ptr<FileWatch> watch;
  int reports = 0;

  void start(const std::filesystem::path& watched) {
    auto started = start_file_watch(watched, [this] { ++reports; });
    ASSERT_TRUE(started) << started.error;
    watch = *started;
  }

  // Runs the main loop until a report comes, at most `limit`.
  bool reported_within(std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (reports == 0 && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return reports > 0;
  }

  // Lets the reports of the last change arrive, then starts counting afresh.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    reports = 0;
  }
};

}  // namespace

TEST_F(FileWatchTest, EveryWayTheFileChangesIsReported) {
  struct Change {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Change changes[] = {
      {"created", [](const auto& p) { write_text(p, "{}"); }},
      {"written in place", [](const auto& p) { write_text(p, R"({"volume":20})"); }},
      {"replaced by a rename",
       [](const auto& p) {
         write_text(p.parent_path() / "edited~", R"({"volume":30})");
         std::filesystem::rename(p.parent_path() / "edited~", p);
       }},
      {"removed", [](const auto& p) { std::filesystem::remove(p); }},
  };
  start(path);
  settle();
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.make(path);
    EXPECT_TRUE(reported_within());
    settle();
  }
}

TEST_F(FileWatchTest, AnEditOfALinksTargetInAnotherFolderIsReported) {
  std::filesystem::create_directory(folder.path / "dotfiles");
  const auto target = folder.path / "dotfiles" / "plinkmoor.json";
  write_text(target, "{}");
  std::filesystem::create_symlink(target, path);
  start(path);
  settle();
  write_text(target, R"({"volume":20})");
  EXPECT_TRUE(reported_within());
  settle();
  write_text(folder.path / "dotfiles" / "edited~", R"({"volume":30})");
  std::filesystem::rename(folder.path / "dotfiles" / "edited~", target);
  EXPECT_TRUE(reported_within());
}

TEST_F(FileWatchTest, NothingIsReportedAfterTheWatchStops) {
  start(path);
  settle();
  stop_file_watch(*watch);
  write_text(path, "{}");
  EXPECT_FALSE(reported_within(500ms));
}
