// A pack's files from folders, zips and uploads: names kept inside the pack,
// and the limits that stop zip bombs, whatever the zip's headers claim.

#include <gtest/gtest.h>

#include <filesystem>

#include "packs/pack_files.h"
#include "packs/pack_fixtures.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Backslashes count as separators just as slashes do, so a name written the Windows way gives the
// same result and cannot climb out unnoticed. Only a part that is ".." as a whole climbs; two dots
// within a name, as in "a..b.wav", are kept.
TEST(PackFileName, KeepsNamesInsideThePack) {
  const std::pair<const char*, const char*> kept[] = {
      {"sound.ogg", "sound.ogg"},      {"pack/a.wav", "pack/a.wav"},
      {"./pack//a.wav", "pack/a.wav"}, {"pack\\sounds\\a.wav", "pack/sounds/a.wav"},
      {"a..b.wav", "a..b.wav"},
  };
  for (const auto& [name, normal] : kept) {
    const auto result = pack_file_name(name);
    ASSERT_TRUE(result) << name << ": " << result.error;
    EXPECT_EQ(*result, normal);
  }
  // Beside climbing paths, these are absolute paths, a network share, drive letters with and
  // without a slash, and names of which nothing is left once the "." parts go.
  for (const char* name : {"../a.wav", "pack/../../a.wav", "..\\a.wav", "pack\\..\\..\\a.wav", "/etc/passwd",
                           "\\\\server\\share\\a.wav", "C:/a.wav", "c:a.wav", "", ".", "./"}) {
    const auto result = pack_file_name(name);
    ASSERT_FALSE(result) << name;
    EXPECT_NE(result.error.find("leads outside the pack"), std::string::npos);
  }
}

TEST(PackZip, ReadsEntriesStoredAndDeflatedBesideFolders) {
  const Bytes zip = make_zip(
      {{"pack/", {}, false}, {"pack/config.json", bytes_of("{}"), false}, {"pack/sounds/a.wav", Bytes(1000, 7), true}});
  const auto files = read_pack_zip_bytes(zip, "mine");
  ASSERT_TRUE(files) << files.error;
  EXPECT_EQ(files->source_name, "mine");
  // The "pack/" entry is a folder and gives no file, so two of the three remain; their 2 and 1000
  // bytes make the total of 1002.
  ASSERT_EQ(files->files.size(), 2u);
  EXPECT_EQ(files->files.at("pack/sounds/a.wav"), Bytes(1000, 7));
  EXPECT_EQ(files->total_bytes, 1002u);
  EXPECT_EQ(*pack_config_name(*files), "pack/config.json");
}

struct ZipRefusal {
  const char* what;
  std::vector<ZipEntry> entries;
  const char* sentence;
};

TEST(PackZip, RefusesBadZipsWithOneSentence) {
  std::vector<ZipEntry> many;
  // Counts to 5000 inclusive, one entry past the limit; the entries are empty so that no size
  // limit can trip first.
  for (int i = 0; i <= 5000; ++i) many.push_back({"f" + std::to_string(i), {}, false});
  std::vector<ZipEntry> large_in_all;
  // Five times 60 MiB is 300 MiB: each entry is within the 64 MiB for one file, so only the sum,
  // over 256 MiB, can refuse them.
  for (int i = 0; i < 5; ++i)
    large_in_all.push_back({"f" + std::to_string(i), {}, true, std::nullopt, false, 60 * MiB});
  // Each zip breaks one rule, so that the sentence shows which check refused it. The bomb holds 8
  // MiB, under the limit for one file, but claims 1000 bytes, and it is this mismatch that refuses
  // it. In the last case "./a.wav" becomes "a.wav" and so collides with the first entry.
  const ZipRefusal refusals[] = {
      {"over 5,000 entries", many, "The pack holds more than 5,000 files."},
      {"an entry over 64 MiB",
       {{"big.wav", {}, true, std::nullopt, false, 64 * MiB + 1}},
       "A file of the pack is larger than 64 MiB."},
      {"over 256 MiB in all", large_in_all, "The pack's files come to more than 256 MiB."},
      // A bomb whose headers understate it: inflating stops where they said.
      {"an entry larger than it says",
       {{"bomb.wav", Bytes(8 * MiB, 0), true, 1000}},
       "The zip is damaged or not a zip."},
      {"a name leading out",
       {{"../evil.wav", Bytes(10, 1), false}},
       "The name \"../evil.wav\" leads outside the pack."},
      {"an absolute name",
       {{"/tmp/evil.wav", Bytes(10, 1), false}},
       "The name \"/tmp/evil.wav\" leads outside the pack."},
      {"a drive letter", {{"C:\\evil.wav", Bytes(10, 1), false}}, "The name \"C:\\evil.wav\" leads outside the pack."},
      {"backslashes leading out",
       {{"pack\\..\\..\\evil.wav", Bytes(10, 1), false}},
       "The name \"pack\\..\\..\\evil.wav\" leads outside the pack."},
      {"a link",
       {{"pack/a.wav", bytes_of("/etc/passwd"), false, std::nullopt, true}},
       "The zip holds a link, \"pack/a.wav\", which Plinkmoor does not follow."},
      // A name's control characters stay out of the one line the user reads.
      {"a name with a line break",
       {{"../a\nb.wav", Bytes(10, 1), false}},
       "The name \"../a\\x0Ab.wav\" leads outside the pack."},
      {"the same name twice",
       {{"a.wav", Bytes(3, 1), false}, {"./a.wav", Bytes(3, 2), false}},
       "The pack holds two files named \"a.wav\"."},
  };
  for (const ZipRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    // The zip is made inside the loop, so the large entries of zeros are filled only for their own
    // case.
    const auto files = read_pack_zip_bytes(make_zip(refusal.entries), "x");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error, refusal.sentence);
  }
}

TEST(PackZip, RefusesWhatIsNotAZipOrIsCutShort) {
  const Bytes zip = make_zip({{"config.json", Bytes(5000, 'x'), true}});
  // The first half lacks the end record at the zip's tail. Without its first 10 bytes the zip
  // still has that record, but the entry's header is damaged and the recorded offsets are 10 too
  // high.
  for (const Bytes& bytes : {Bytes{}, bytes_of("not a zip at all"), Bytes(zip.begin(), zip.begin() + zip.size() / 2),
                             Bytes(zip.begin() + 10, zip.end())}) {
    const auto files = read_pack_zip_bytes(bytes, "x");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error, "The zip is damaged or not a zip.");
  }
}

TEST(PackFolder, ReadsFilesAndLinksThatStayInside) {
  TempFolder temp;
  const fs::path pack = temp.path / "Pack";
  write_files(pack, {{"config.json", bytes_of("{}")}, {"sounds/a.wav", Bytes(10, 1)}});
  std::error_code made;
  fs::create_symlink(pack / "sounds" / "a.wav", pack / "b.wav", made);
  if (made) GTEST_SKIP() << "no links can be made here: " << made.message();
  const auto files = read_pack_folder(pack);
  ASSERT_TRUE(files) << files.error;
  EXPECT_EQ(files->source_name, "Pack");
  // The link is read as a file under its own name with its target's bytes, which is why three
  // files are counted at the end.
  EXPECT_EQ(files->files.at("b.wav"), Bytes(10, 1));
  EXPECT_EQ(files->files.at("sounds/a.wav"), Bytes(10, 1));
  // Through the config.json too.
  const auto through_config = read_pack_path(pack / "config.json");
  ASSERT_TRUE(through_config) << through_config.error;
  EXPECT_EQ(through_config->files.size(), 3u);
}

TEST(PackFolder, RefusesLinksLeadingOut) {
  TempFolder temp;
  // secret.txt lies beside Pack, not in it, so the link made next is what leads out.
  write_files(temp.path, {{"secret.txt", bytes_of("secret")}, {"Pack/config.json", bytes_of("{}")}});
  std::error_code made;
  fs::create_symlink(temp.path / "secret.txt", temp.path / "Pack" / "a.wav", made);
  // The Windows build's runtime cannot make links (and Windows lets only some users make them).
  if (made) GTEST_SKIP() << "no links can be made here: " << made.message();
  const auto files = read_pack_folder(temp.path / "Pack");
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error, "The pack's folder holds a link, \"a.wav\", that leads out of it.");

  // The first link has to go, or it would still cause the refusal. The new one leads to Pack's
  // parent, so following it would come back to Pack itself.
  fs::remove(temp.path / "Pack" / "a.wav");
  fs::create_directory_symlink(temp.path, temp.path / "Pack" / "up");
  EXPECT_FALSE(read_pack_folder(temp.path / "Pack"));
}

TEST(PackFolder, RefusesTooManyOrTooLargeFiles) {
  TempFolder temp;
  write_files(temp.path / "big", {{"a.wav", Bytes(64 * MiB + 1, 0)}});
  EXPECT_EQ(read_pack_folder(temp.path / "big").error, "A file of the pack is larger than 64 MiB.");
  // Files f0 to f5000 are 5001 in all, and empty, so only their number is wrong.
  for (int i = 0; i <= 5000; ++i) write_files(temp.path / "many", {{"f" + std::to_string(i), {}}});
  EXPECT_EQ(read_pack_folder(temp.path / "many").error, "The pack holds more than 5,000 files.");
}

TEST(PackPath, TellsWhatIsNotAPack) {
  TempFolder temp;
  write_files(temp.path, {{"song.mp3", Bytes(3, 0)}});
  EXPECT_EQ(read_pack_path(temp.path / "song.mp3").error,
            "A sound pack is a folder, a .zip or a config.json; \"song.mp3\" is none of these.");
  EXPECT_NE(read_pack_path(temp.path / "missing").error.find("There is no file or folder at"), std::string::npos);
  write_files(temp.path, {{"pack.zip", make_zip({{"config.json", bytes_of("{}")}})}});
  const auto zip = read_pack_path(temp.path / "pack.zip");
  ASSERT_TRUE(zip) << zip.error;
  EXPECT_EQ(zip->source_name, "pack");
}

TEST(PackUpload, AppendsChunksAndOpensALoneZip) {
  PackFiles uploaded;
  const Bytes zip = make_zip({{"Cream/config.json", bytes_of("{\"a\":1}")}, {"Cream/a.wav", Bytes(100, 3)}});
  const std::size_t half = zip.size() / 2;
  ASSERT_TRUE(add_uploaded_file(uploaded, "Cream.zip", std::span(zip).first(half)));
  // A second piece under the same name is appended, not refused as a duplicate as it is in a zip;
  // the order of the calls is the order of the bytes.
  ASSERT_TRUE(add_uploaded_file(uploaded, "Cream.zip", std::span(zip).subspan(half)));
  EXPECT_EQ(uploaded.files.at("Cream.zip"), zip);
  const auto opened = open_uploaded_pack(uploaded);
  ASSERT_TRUE(opened) << opened.error;
  EXPECT_EQ(opened->source_name, "Cream");
  EXPECT_EQ(opened->files.at("Cream/a.wav"), Bytes(100, 3));

  PackFiles folder;
  ASSERT_TRUE(add_uploaded_file(folder, "Cream/config.json", bytes_of("{}")));
  ASSERT_TRUE(add_uploaded_file(folder, "Cream/a.wav", Bytes(4, 1)));
  EXPECT_EQ(add_uploaded_file(folder, "../a.wav", Bytes(4, 1)).error, "The name \"../a.wav\" leads outside the pack.");
  // The limit counts the whole file so far: 4 bytes are there already, so 64 MiB more makes it 4
  // bytes too large.
  EXPECT_EQ(add_uploaded_file(folder, "Cream/a.wav", Bytes(64 * MiB, 1)).error,
            "A file of the pack is larger than 64 MiB.");
  const auto files = open_uploaded_pack(folder);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->source_name, "Cream");
  // The refused piece has left the earlier 4 bytes as they were.
  EXPECT_EQ(files->files.at("Cream/a.wav"), Bytes(4, 1));
}

TEST(PackConfigName, FindsTheOneShallowestConfig) {
  // The config nearest the top wins, so one in a subfolder does not make a second pack.
  EXPECT_EQ(*pack_config_name(pack_files({{"config.json", {}}, {"old/config.json", {}}})), "config.json");
  // Letter case is ignored in the comparison, but the name comes back as written.
  EXPECT_EQ(*pack_config_name(pack_files({{"a/b/Config.JSON", {}}, {"a/b/c/config.json", {}}})), "a/b/Config.JSON");
  // Two at the same depth leave no single shallowest one, which is refused rather than guessed.
  EXPECT_EQ(pack_config_name(pack_files({{"a/config.json", {}}, {"b/config.json", {}}})).error,
            "The files hold more than one pack, each with its config.json.");
  // The whole file name has to match, not just its end.
  EXPECT_EQ(pack_config_name(pack_files({{"a/myconfig.json", {}}})).error, "The pack has no config.json.");
}

}  // namespace
