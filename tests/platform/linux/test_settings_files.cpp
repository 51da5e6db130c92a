// The settings file as a damaged disk, a hostile neighbour or a dotfiles
// folder leaves it: every shape that is not a small regular file loads as no
// content, at once; a change keeps what did not load, saves through a link
// into the link's target, refuses what is not a regular file, and never
// writes through a file planted where its temporary goes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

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
  s.sound = std::string_view("ink");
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

namespace {

enum class AfterAChange {
  kept_as_bad,         // saved; what stood there is now settings.json.bad
  saved_through_link,  // the link stays; its target holds the new record
  refused,             // the update fails and nothing at the path changes
};

struct ChangeCase {
  const char* name;
  std::function<void(const std::filesystem::path& path)> make;
  AfterAChange after;
};

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string FIVE_MB = std::string(SAVED) + std::string(5 << 20, ' ');
const std::string DEEP = "{\"volume\":" + nested_arrays(200000) + "}";

std::filesystem::path other_folder(const std::filesystem::path& path) { return path.parent_path() / "dotfiles"; }

const ChangeCase CHANGES[] = {
    {"invalid JSON", [](const auto& path) { write_text(path, "{\"volume\":"); }, AfterAChange::kept_as_bad},
    {"a 5 MB file", [](const auto& path) { write_text(path, FIVE_MB); }, AfterAChange::kept_as_bad},
    {"JSON nested 200,000 deep", [](const auto& path) { write_text(path, DEEP); }, AfterAChange::kept_as_bad},
    {"a link into another folder",
     [](const auto& path) {
       std::filesystem::create_directory(other_folder(path));
       write_text(other_folder(path) / "plinkmoor.json", SAVED);
       symlink_to("dotfiles/plinkmoor.json", path);  // relative, as dotfiles managers make them
     },
     AfterAChange::saved_through_link},
    {"a FIFO", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, AfterAChange::refused},
    {"a folder",
     [](const auto& path) {
       std::filesystem::create_directory(path);
       write_text(path / "inside", "x");
     },
     AfterAChange::refused},
    {"a link to a device", [](const auto& path) { symlink_to("/dev/null", path); }, AfterAChange::refused},
};

// Every name in the folder (and in the dotfiles folder), with its kind.
std::vector<std::string> listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const auto kind = entry.symlink_status().type();
    names.push_back(entry.path().lexically_relative(folder).string() +
                    (kind == std::filesystem::file_type::symlink     ? " (link)"
                     : kind == std::filesystem::file_type::directory ? " (folder)"
                     : kind == std::filesystem::file_type::fifo      ? " (fifo)"
                                                                     : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SettingsFileShapes, AChangeKeepsWhatDidNotLoadFollowsALinkAndRefusesWhatIsNoFile) {
  for (const ChangeCase& c : CHANGES) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto path = folder.path / "settings.json";
    c.make(path);
    const std::vector<std::string> before = listing(folder.path);
    const std::string old_text = c.after == AfterAChange::refused ? "" : read_text(path);

    SettingsStore store;
    store.path = path;
    const SettingsRead read = read_settings_file(path);
    store.current = read.settings;
    store.file_unreadable = read.unreadable;
    std::vector<std::string> notices;
    SettingsEffects effects;
    effects.notice = [&](const std::string& text) { notices.push_back(text); };
    const auto updated = update_settings(store, nlohmann::json{{"volume", 30}}, effects);

    switch (c.after) {
      case AfterAChange::kept_as_bad: {
        ASSERT_TRUE(updated) << updated.error;
        EXPECT_TRUE(read_text(kept_path_for(path)) == old_text) << "the kept copy differs";
        EXPECT_EQ(load_settings(path).volume, 30);
        EXPECT_EQ(notices, std::vector<std::string>{"settings.json could not be read; kept it as settings.json.bad."});
        EXPECT_EQ(listing(folder.path), (std::vector<std::string>{"settings.json", "settings.json.bad"}));
        break;
      }
      case AfterAChange::saved_through_link: {
        ASSERT_TRUE(updated) << updated.error;
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(load_settings(other_folder(path) / "plinkmoor.json").volume, 30);
        EXPECT_EQ(listing(folder.path), before);  // no temporary left in either folder, nothing kept
        EXPECT_TRUE(notices.empty());
        break;
      }
      case AfterAChange::refused: {
        ASSERT_FALSE(updated);
        EXPECT_EQ(updated.error, "settings.json is not a regular file; changes are not saved.");
        EXPECT_EQ(listing(folder.path), before);
        EXPECT_EQ(store.current, Settings{});
        EXPECT_TRUE(notices.empty());
        break;
      }
    }
  }
}

namespace {

// Limits the size of any file this process writes, the way a full disk
// stops a write; the write then fails with EFBIG instead of a signal.
struct FileSizeLimit {
  rlimit old{};
  sighandler_t old_handler;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
};

}  // namespace

TEST(SettingsFileShapes, AWriteThatFailsHalfwayLeavesNoTemporaryAndTheOldFile) {
  TempFolder folder;
  const auto path = folder.path / "settings.json";
  write_text(path, SAVED);
  SettingsStore store;
  store.path = path;
  store.current = load_settings(path);
  Result<Settings> updated;
  {
    const FileSizeLimit limit(16);  // the record is longer: the write stops after 16 bytes
    updated = update_settings(store, nlohmann::json{{"volume", 30}}, {});
  }
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error, "File too large (os error 27)");
  EXPECT_EQ(read_text(path), SAVED);
  EXPECT_EQ(listing(folder.path), std::vector<std::string>{"settings.json"});
}
