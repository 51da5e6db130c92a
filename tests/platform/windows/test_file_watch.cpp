// The settings file watch on this thread's message loop, as the program's
// main thread runs it: a write and a replacement by rename are reported, and
// nothing after the watch stops.

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>

#include "platform/file_watch.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Pumps this thread's messages until `reports` moves, at most `limit`.
bool reported_within(const int& reports, std::chrono::milliseconds limit = 5s) {
  const int before = reports;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (reports == before && std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  return reports != before;
}

}  // namespace

TEST(FileWatchWine, AWriteAndARenameOverTheFileAreReportedUntilTheWatchStops) {
  TempFolder folder;
  const auto path = folder.path / "settings.json";
  write_text(path, "{}");
  int reports = 0;
  auto started = start_file_watch(path, [&] { ++reports; });
  ASSERT_TRUE(started) << started.error;
  std::shared_ptr<FileWatch> watch = *started;

  write_text(path, R"({"volume":20})");
  EXPECT_TRUE(reported_within(reports));
  write_text(folder.path / "edited~", R"({"volume":30})");
  ASSERT_TRUE(MoveFileExW((folder.path / "edited~").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(reported_within(reports));

  reported_within(reports, 1s);  // what is left of the rename
  stop_file_watch(*watch);
  write_text(path, "{}");
  EXPECT_FALSE(reported_within(reports, 1s));
}
