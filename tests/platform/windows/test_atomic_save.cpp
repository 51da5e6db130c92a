#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "platform/files.h"
#include "platform/windows/windows_test_support.h"
#include "settings/file_save.h"
#include "settings/settings.h"
#include "support/temp_folder.h"

namespace {

// Holds a file open the way a reader (an editor, a virus scanner, a backup
// tool) does: sharing reads, writes and deletion.
struct HeldOpen {
  HANDLE handle;
  explicit HeldOpen(const std::filesystem::path& path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// Wine 8 has no FileRenameInfoEx (SetFileInformationByHandle answers
// ERROR_INVALID_PARAMETER for it), so there the handle rename can only be
// seen to run, not to succeed.
// A bare rename leaves its source where it was; a save removes its temporary
// file after any failure (`saving`).
void expect_handle_rename_outcome(const Status& renamed, const std::filesystem::path& from,
                                  const std::filesystem::path& to, const std::string& new_text,
                                  const std::string& old_text, bool saving = false) {
  if (running_on_wine()) {
    ASSERT_FALSE(renamed);
    // MoveFileExW's own failure here is access denied; this code can only
    // come from the handle rename.
    EXPECT_EQ(renamed.error, os_error_text(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(read_text(to), old_text);
    if (saving)
      EXPECT_FALSE(std::filesystem::exists(from));
    else
      EXPECT_EQ(read_text(from), new_text);
  } else {
    ASSERT_TRUE(renamed) << renamed.error;
    EXPECT_EQ(read_text(to), new_text);
    EXPECT_FALSE(std::filesystem::exists(from));
  }
}

}  // namespace

TEST(AtomicSave, ReplacesAnExistingFileAndLeavesNoTemporary) {
  TempFolder folder;
  const auto target = folder.path / "settings.json";
  const auto temporary = folder.path / "settings.json.tmp";
  write_text(target, "old");
  ASSERT_TRUE(write_new_file(temporary, "new"));
  ASSERT_TRUE(replace_file(temporary, target));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

namespace {

// A saved file ("old") held open by a reader, and the next save ("new")
// written beside it.
struct AtomicSaveHeldTarget : testing::Test {
  TempFolder folder;
  std::filesystem::path target = folder.path / "settings.json";
  std::filesystem::path temporary = folder.path / "settings.json.tmp";
  std::optional<HeldOpen> reader;

  void SetUp() override {
    write_text(target, "old");
    write_text(temporary, "new");
    reader.emplace(target);
    ASSERT_NE(reader->handle, INVALID_HANDLE_VALUE);
  }
};

}  // namespace

TEST_F(AtomicSaveHeldTarget, MoveFileRefusesIt) {
  // The condition that sends a save down the handle-rename path.
  EXPECT_FALSE(MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(AtomicSaveHeldTarget, IsReplacedByHandle) {
  expect_handle_rename_outcome(replace_file(temporary, target), temporary, target, "new", "old");
}

TEST(AtomicSave, SettingsUpdateWhileTheFileIsHeldOpen) {
  TempFolder folder;
  SettingsStore store;
  store.path = folder.path / "settings.json";
  const std::string before = serialize_settings(Settings{});
  write_text(store.path, before);
  HeldOpen reader(store.path);
  ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);

  const auto updated = update_settings(store, nlohmann::json{{"volume", 60}}, {});
  Settings expected;
  expected.volume = 60;
  if (running_on_wine()) {
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error, os_error_text(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(store.current, Settings{});  // a failed save changes nothing in memory
  } else {
    ASSERT_TRUE(updated) << updated.error;
    EXPECT_EQ(store.current, expected);
  }
  expect_handle_rename_outcome(updated ? success() : Status::fail(updated.error), folder.path / "settings.json.tmp",
                               store.path, serialize_settings(expected), before, true);
}

TEST(AtomicSave, OtherRenameFailuresAreReportedAsTheyAre) {
  // A folder in the way is access denied to MoveFileExW too; the handle
  // rename cannot replace a folder either, so the save fails and the
  // temporary file stays.
  TempFolder folder;
  const auto target = folder.path / "settings.json";
  const auto temporary = folder.path / "settings.json.tmp";
  std::filesystem::create_directory(target);
  write_text(temporary, "new");
  const auto renamed = replace_file(temporary, target);
  ASSERT_FALSE(renamed);
  EXPECT_NE(renamed.error.find(" (os error "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(read_text(temporary), "new");
}

TEST(AtomicSave, AMissingTemporaryFileIsNotFound) {
  TempFolder folder;
  const auto renamed = replace_file(folder.path / "settings.json.tmp", folder.path / "settings.json");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error, os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(AtomicSave, TheTemporaryIsCreatedAfreshNeverWrittenThroughAnOldOne) {
  TempFolder folder;
  const auto target = folder.path / "settings.json";
  const auto temporary = folder.path / "settings.json.tmp";
  write_text(temporary, "left by an interrupted save");
  const Status refused = write_new_file(temporary, "new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, os_error_text(ERROR_FILE_EXISTS));

  ASSERT_TRUE(save_file(target, "new"));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(SmallFileRead, OnlyASmallRegularFileIsRead) {
  TempFolder folder;
  write_text(folder.path / "small.json", "{}");
  write_text(folder.path / "large.json", std::string(2 << 20, ' '));
  std::filesystem::create_directory(folder.path / "folder.json");
  const auto small = read_small_file(folder.path / "small.json", 1 << 20);
  ASSERT_TRUE(small) << small.error;
  EXPECT_EQ(*small, "{}");
  EXPECT_FALSE(read_small_file(folder.path / "large.json", 1 << 20));
  EXPECT_FALSE(read_small_file(folder.path / "folder.json", 1 << 20));
  EXPECT_FALSE(read_small_file(folder.path / "missing.json", 1 << 20));
  EXPECT_FALSE(read_small_file(L"\\\\.\\NUL", 1 << 20));
  EXPECT_EQ(load_settings(folder.path / "folder.json"), Settings{});
}

TEST(AtomicSave, AFolderIsRefusedUntouchedAndALinkIsSavedThrough) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path / "settings.json");
  const Status refused = save_file(folder.path / "settings.json", "{}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, "settings.json is not a regular file; changes are not saved.");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path / "settings.json"));

  // Creating a link needs a privilege (or developer mode) on Windows.
  std::filesystem::create_directory(folder.path / "dotfiles");
  write_text(folder.path / "dotfiles" / "plinkmoor.json", "old");
  // Wine 8 answers success without making the link.
  const bool linked =
      CreateSymbolicLinkW((folder.path / "linked.json").c_str(), (folder.path / "dotfiles" / "plinkmoor.json").c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW((folder.path / "linked.json").c_str());
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(save_file(folder.path / "linked.json", "new"));
  EXPECT_TRUE(GetFileAttributesW((folder.path / "linked.json").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(read_text(folder.path / "dotfiles" / "plinkmoor.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "dotfiles" / "plinkmoor.json.tmp"));
}
