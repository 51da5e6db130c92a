#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "embedded_ui.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

TEST(EmbeddedUi, EveryFileUnderUiIsEmbeddedByteForByte) {
  const fs::path ui = fs::path(PLINKMOOR_SOURCE_DIR) / "ui";
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), ui).generic_string();
    on_disk.insert(relative);
    const EmbeddedFile* file = find_embedded_file(relative);
    ASSERT_NE(file, nullptr) << relative;
    const std::string bytes(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
    EXPECT_EQ(bytes, read_text(entry.path())) << relative;
  }
  std::set<std::string> embedded;
  for (const auto& file : embedded_files()) embedded.insert(std::string(file.path));
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(on_disk.count("index.html"));
}

TEST(EmbeddedUi, LookupGivesContentTypesAndRejectsOtherPaths) {
  const EmbeddedFile* index = find_embedded_file("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  for (const char* path : {"", "/index.html", "../CMakeLists.txt", "INDEX.HTML", "index.html/", "missing.js"})
    EXPECT_EQ(find_embedded_file(path), nullptr) << path;
}
