/*
 * Checks the files built into the program against the folders they come from, in both directions:
 * each file on disk is looked up by its relative path and compared, then the two sets of paths
 * must be equal, which exposes embedded leftovers. Content types and refused lookups are tested
 * separately. The source and build folders come from macros, so the tests need both trees in place
 * when they run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "embedded/embedded_ui.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

// Every file under ui/ and the ones the build makes for the page (the
// synthesis module, the catalogue's module), byte for byte, and nothing else.
TEST(EmbeddedUi, EveryFileUnderUiAndTheBuildsPageFilesIsEmbeddedByteForByte) {
  std::set<std::string> on_disk;
  for (const fs::path folder : {fs::path(PLINKMOOR_SOURCE_DIR) / "ui", fs::path(PLINKMOOR_BINARY_DIR) / "page"}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      // Paths are relative to their own root, so page/synth.wasm in the build tree is looked up as
      // "synth.wasm". generic_string() keeps forward slashes on every OS.
      const std::string relative = fs::relative(entry.path(), folder).generic_string();
      on_disk.insert(relative);
      const EmbeddedFile* file = find_embedded_file(relative);
      ASSERT_NE(file, nullptr) << relative;
      const std::string bytes(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
      EXPECT_EQ(bytes, read_text(entry.path())) << relative;
    }
  }
  std::set<std::string> embedded;
  for (const auto& file : embedded_files()) embedded.insert(std::string(file.path));
  EXPECT_EQ(embedded, on_disk);
  // Named files guard against two empty sets, which would also compare equal.
  EXPECT_TRUE(on_disk.count("index.html"));
  EXPECT_TRUE(on_disk.count("catalogue-data.js"));
}

// A browser compiles a module as it streams in only when it comes as application/wasm.
TEST(EmbeddedUi, PageFilesOfTheBuildCarryTheirContentTypes) {
  const EmbeddedFile* catalogue = find_embedded_file("catalogue-data.js");
  ASSERT_NE(catalogue, nullptr);
  EXPECT_EQ(catalogue->content_type, "text/javascript; charset=utf-8");
  if (!fs::exists(fs::path(PLINKMOOR_BINARY_DIR) / "page" / "synth.wasm")) GTEST_SKIP() << "built without the module";
  const EmbeddedFile* module = find_embedded_file("synth.wasm");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->content_type, "application/wasm");
  ASSERT_GE(module->bytes.size(), 4u);
  // The explicit length is needed because the literal begins with a zero byte and would otherwise
  // make an empty string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(module->bytes.data()), 4), std::string("\0asm", 4));
}

TEST(EmbeddedUi, LookupGivesContentTypesAndRejectsOtherPaths) {
  const EmbeddedFile* index = find_embedded_file("index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
  for (const char* path : {"", "/index.html", "../CMakeLists.txt", "INDEX.HTML", "index.html/", "missing.js"})
    EXPECT_EQ(find_embedded_file(path), nullptr) << path;
}
