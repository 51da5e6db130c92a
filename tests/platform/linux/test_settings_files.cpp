// The settings file as a damaged disk or a hostile neighbour leaves it: every
// shape that is not a small regular file loads as no content, at once, and a
// save never writes through a file planted where its temporary goes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "settings/file_save.h"
#include "settings/settings.h"
#include "support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

const char* const SAVED =
    R"({"enabled":false,"volume":20.0,"sound":"ink","variation":true,"release":true,"startup":false})";

Settings saved_record() {
  Settings s;
  s.enabled = false;
  s.volume = 20.0;
  s.sound = *sound_index("ink");
  return s;
}

struct FileShape {
  const char* name;
  std::function<void(const std::filesystem::path& path)> make;
  bool loads_saved;  // true: the shape reads as SAVED; false: as no content
};

void symlink_to(const std::filesystem::path& target, const std::filesystem::path& path) {
  std::filesystem::create_symlink(target, path);
}

const FileShape SHAPES[] = {
    {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }, false},
    {"a FIFO nobody writes to", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
    {"a link to an endless device", [](const auto& path) { symlink_to("/dev/zero", path); }, false},
    // Reading this file at offset zero fails with EIO.
    {"a link to a file whose read fails", [](const auto& path) { symlink_to("/proc/self/mem", path); }, false},
    {"a 2 MiB file", [](const auto& path) { write_text(path, std::string(SAVED) + std::string(2 << 20, ' ')); }, false},
    {"a dangling link", [](const auto& path) { symlink_to(path.parent_path() / "nowhere.json", path); }, false},
    {"a link to a small regular file",
     [](const auto& path) {
       write_text(path.parent_path() / "kept.json", SAVED);
       symlink_to(path.parent_path() / "kept.json", path);
     },
     true},
    {"a small regular file padded to just under the limit",
     [](const auto& path) { write_text(path, std::string(SAVED) + std::string((1 << 20) - 200, ' ')); }, true},
};

}  // namespace

TEST(SettingsFileShapes, OnlyASmallRegularFileIsReadAndNothingElseHoldsUpTheStart) {
  for (const FileShape& shape : SHAPES) {
    SCOPED_TRACE(shape.name);
    TempFolder folder;
    const auto path = folder.path / "settings.json";
    shape.make(path);
    auto loading = std::async(std::launch::async, [&] { return load_settings(path); });
    if (loading.wait_for(1s) != std::future_status::ready) {
      ADD_FAILURE() << "loading did not finish within 1 s";
      // A reader blocked opening a FIFO is let go by a writer.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      continue;
    }
    EXPECT_EQ(loading.get(), shape.loads_saved ? saved_record() : Settings{});
  }
}

TEST(SettingsFileShapes, ASaveReplacesAPlantedTemporaryLinkAndLeavesItsTargetAlone) {
  TempFolder folder;
  const auto path = folder.path / "settings.json";
  const auto victim = folder.path / "victim.txt";
  write_text(victim, "precious");
  symlink_to(victim, temporary_path_for(path));

  ASSERT_TRUE(save_file(path, SAVED));
  EXPECT_EQ(read_text(victim), "precious");
  EXPECT_EQ(read_text(path), SAVED);
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary_path_for(path))));
}

TEST(SettingsFileShapes, AStaleTemporaryFromAnInterruptedSaveIsReplaced) {
  TempFolder folder;
  const auto path = folder.path / "settings.json";
  write_text(temporary_path_for(path), "{\"volume\":7");
  ASSERT_TRUE(save_file(path, SAVED));
  EXPECT_EQ(read_text(path), SAVED);
}
