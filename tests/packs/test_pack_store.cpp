// Imported packs on disk: stored whole under a fresh id, listed, read back
// with every slice checked against its clip, removed in one step.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "packs/pack_store.h"
#include "support/temp_folder.h"

namespace {

using json = nlohmann::json;

// A stereo pack of two clips: A plays the start of the first, S the second
// with a release; the rest play the first's end.
Pack small_pack(std::string name = "Cherry MX Blue (ABS)") {
  Pack pack;
  pack.name = std::move(name);
  pack.channels = 2;
  pack.rate = 44100;
  // Samples are interleaved, so the clips are four frames and two frames long. The first ends with
  // the largest and smallest 16-bit values, which must survive the trip through WAV, and its eight
  // samples take 16 bytes.
  pack.clips = {{1, -1, 2, -2, 3, -3, 32767, -32768}, {10, 20, 30, 40}};
  // A slice is clip, first frame and number of frames, counted in frames and not in samples.
  pack.keys[pack_key_word({0x1E, false, false})] = {PackSlice{0, 0, 2}, std::nullopt};
  // Scan code 0x48 with the extended flag is ArrowUp, the key that the note below names.
  pack.keys[pack_key_word({0x48, true, false})] = {PackSlice{1, 0, 1}, PackSlice{1, 1, 1}};
  // Ends exactly at the first clip's last frame, 2 + 2 = 4, so a slice that just fits must load.
  pack.fallback = {PackSlice{0, 2, 2}, std::nullopt};
  pack.notes = {"Key 57416 (ArrowUp): its file is missing."};
  return pack;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own data folder. The
// path is worked out from data, which must therefore be declared first.
struct Store : ::testing::Test {
  TempFolder data;
  std::filesystem::path folder = packs_folder(data.path);

  std::filesystem::path manifest(const std::string& id) { return folder / id / "pack.json"; }
  // Edits the manifest as JSON, so a test can break one value and leave the rest of the file
  // valid.
  void rewrite(const std::string& id, const std::function<void(json&)>& change) {
    std::ifstream in(manifest(id));
    json value = json::parse(in);
    in.close();
    change(value);
    // The unnamed stream is closed at the end of this statement, so the change is on disk before
    // the next load.
    std::ofstream(manifest(id), std::ios::trunc) << value.dump();
  }
  // Nothing but pack folders: no half-written one left behind.
  std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(Store, APackReadsBackAsStored) {
  const Result<PackInfo> stored = store_pack(folder, small_pack());
  ASSERT_TRUE(stored) << stored.error;
  EXPECT_EQ(*stored, (PackInfo{"pack-cherry-mx-blue-abs", "Cherry MX Blue (ABS)", 2, 2}));
  // Listing reads the folder again and must agree with what storing returned.
  EXPECT_EQ(list_packs(folder), std::vector<PackInfo>{*stored});

  Pack expected = small_pack();
  expected.id = stored->id;
  const Result<Pack> loaded = load_pack(folder, stored->id);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(loaded->clips, expected.clips);
  EXPECT_EQ(loaded->keys, expected.keys);
  EXPECT_EQ(loaded->fallback, expected.fallback);
  EXPECT_EQ(loaded->notes, expected.notes);
  EXPECT_EQ(loaded->rate, 44100u);
  EXPECT_EQ(loaded->channels, 2u);
  // The clips are plain 16-bit WAV files any player opens.
  EXPECT_EQ(std::filesystem::file_size(folder / stored->id / "clip-0.wav"), 44u + 16u);
  EXPECT_EQ(entries(), std::vector<std::string>{stored->id});
}

TEST_F(Store, IdsComeFromNamesAndNeverCollide) {
  EXPECT_EQ(store_pack(folder, small_pack("Box Jade"))->id, "pack-box-jade");
  // Case, spacing and punctuation do not reach the id, so this name comes to the same text as the
  // one before and gets a number.
  EXPECT_EQ(store_pack(folder, small_pack("box  jade!"))->id, "pack-box-jade-2");
  // Nothing in this name can be used in an id, so a stock word takes its place.
  EXPECT_EQ(store_pack(folder, small_pack("日本"))->id, "pack-pack");
  EXPECT_EQ(list_packs(folder).size(), 3u);
  for (const PackInfo& info : list_packs(folder)) EXPECT_TRUE(is_pack_id(info.id)) << info.id;
}

TEST_F(Store, TheSixtyFifthPackIsRefused) {
  for (std::size_t i = 0; i < PACK_LIMIT; ++i) ASSERT_TRUE(store_pack(folder, small_pack("p" + std::to_string(i))));
  const auto refused = store_pack(folder, small_pack("one more"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error, packs_full_text());
  // The refused pack must leave no folder behind.
  EXPECT_EQ(entries().size(), PACK_LIMIT);
}

// Pack folders are Plinkmoor's own, but a file edited or cut short on disk
// must never hand the mixer a slice past its clip.
TEST_F(Store, LoadingRefusesWhatDoesNotHoldTogether) {
  // Each case stores a good pack, spoils one thing in it and expects the load to fail. The slice
  // {0, 3, 2} would end at frame 5 of a four-frame clip, and {2, 0, 1} asks for a third clip of
  // two. The second clip's file is 44 + 8 = 52 bytes, so 50 cuts into its samples.
  struct Case {
    const char* what;
    std::function<void(Store&, const std::string&)> spoil;
  };
  const Case cases[] = {
      {"a slice past its clip",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) {
                                               v["fallback"]["press"] = {0, 3, 2};
                                             }); }},
      {"a slice of a clip that is not there",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) {
                                               v["fallback"]["press"] = {2, 0, 1};
                                             }); }},
      {"an empty slice",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) {
                                               v["fallback"]["press"] = {0, 0, 0};
                                             }); }},
      {"a clip cut short",
       [](Store& s, const std::string& id) { std::filesystem::resize_file(s.folder / id / "clip-1.wav", 50); }},
      {"a clip of another rate",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) { v["rate"] = 48000; }); }},
      {"a clip named outside its folder",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) { v["clips"][0] = "../x.wav"; }); }},
      {"another pack's id",
       [](Store& s, const std::string& id) { s.rewrite(id, [](json& v) { v["id"] = "pack-x"; }); }},
      {"not JSON", [](Store& s, const std::string& id) { std::ofstream(s.manifest(id), std::ios::trunc) << "{"; }},
  };
  for (const Case& c : cases) {
    const auto stored = store_pack(folder, small_pack(c.what));
    ASSERT_TRUE(stored);
    c.spoil(*this, stored->id);
    const auto loaded = load_pack(folder, stored->id);
    EXPECT_FALSE(loaded) << c.what;
    // The error has to name the pack, so the user can tell which one is damaged.
    if (!loaded) EXPECT_NE(loaded.error.find(stored->id), std::string::npos) << loaded.error;
  }
  // An id becomes part of a path, so one that climbs out of the folder must be refused.
  EXPECT_FALSE(load_pack(folder, "../settings"));
  EXPECT_FALSE(load_pack(folder, "pack-none"));
}

TEST_F(Store, RemovingTakesTheWholeFolder) {
  const auto first = store_pack(folder, small_pack("first"));
  const auto second = store_pack(folder, small_pack("second"));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(remove_pack(folder, first->id));
  EXPECT_EQ(list_packs(folder), std::vector<PackInfo>{*second});
  EXPECT_EQ(entries(), std::vector<std::string>{second->id});
  // Removing a pack that is already gone is a failure, not a quiet success.
  EXPECT_FALSE(remove_pack(folder, first->id));
  // Taken as a path this would be the folder above the packs, so it must be refused as an id; the
  // data folder is then checked to be still there.
  EXPECT_FALSE(remove_pack(folder, ".."));
  EXPECT_TRUE(std::filesystem::exists(data.path));
}

TEST_F(Store, FoldersThatAreNoPackAreNotListed) {
  ASSERT_TRUE(store_pack(folder, small_pack("kept")));
  // One folder has a name that is no id, starting with a dot; the next has a good id but no
  // manifest; the last has spaces and capitals. None may be listed or stop the listing.
  std::filesystem::create_directories(folder / ".partial-123");
  std::filesystem::create_directories(folder / "pack-empty");
  std::filesystem::create_directories(folder / "Not An Id");
  EXPECT_EQ(list_packs(folder).size(), 1u);
}
