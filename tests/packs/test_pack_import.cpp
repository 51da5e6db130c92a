// Whole packs made by the tests, a tone per key, imported from folders and
// zips in every format; and every pack the import must refuse.

#include <gtest/gtest.h>

#include <filesystem>

#include "keyboard/key_codes.h"
#include "packs/pack_fixtures.h"
#include "packs/pack_import.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Every pack here is resampled to this rate, so expected frame counts are milliseconds times 48
// whatever the source's rate: 200 ms at 44100 Hz becomes 9600 frames.
constexpr std::uint32_t RATE = 48000;

// Gives the value that indexes Pack::keys. The extended flag is part of it, so Enter and
// NumpadEnter, which share scan code 0x1C, stay two different keys.
std::uint64_t word(std::uint32_t scan, bool extended = false) {
  return pack_key_word(KeyMessage{scan, extended, false});
}

const std::uint64_t KEY_A = word(0x1E), KEY_S = word(0x1F), SPACE = word(0x39), NUMPAD_ENTER = word(0x1C, true),
                    ARROW_UP = word(0x48, true), INSERT = word(0x52, true), ENTER = word(0x1C);

// Takes no progress callback; a test that watches progress calls import_pack itself.
Result<Pack> import(const PackFiles& files) { return import_pack(files, RATE, nullptr); }

// Key numbers and their tones, 200 ms each, one after another in one file.
struct Tone {
  // Kept as text because it becomes a JSON member name. 3612 is 0x0E1C and 57416 is 0xE048: the
  // low byte is the scan code and the high byte marks an extended key.
  const char* number;
  std::uint64_t key;
  double frequency;
};
// The order here sets each tone's place in the sound. The list must stay below KEY_A and the
// others, since they may be filled in at start-up, in the order they are written.
const std::vector<Tone> TONES = {
    {"30", KEY_A, 440}, {"31", KEY_S, 660}, {"57", SPACE, 880}, {"3612", NUMPAD_ENTER, 550}, {"57416", ARROW_UP, 770}};

// Builds the config and its sound from the same list, so stretch and tone agree: key 57 is third
// and gets [400,200], where the 880 Hz tone starts. The closing "1":null entry must lead to
// neither a key nor a note.
std::vector<std::pair<std::string, Bytes>> single_pack(const std::string& format) {
  std::vector<double> frequencies;
  std::string defines;
  for (std::size_t i = 0; i < TONES.size(); ++i) {
    frequencies.push_back(TONES[i].frequency);
    defines += std::string(i ? "," : "") + "\"" + TONES[i].number + "\":[" + std::to_string(i * 200) + ",200]";
  }
  const std::string config = R"({"id":"custom-sound-pack-1","name":"Tones","key_define_type":"single",
      "includes_numpad":true,"sound":"sound.)" +
                             format + R"(","defines":{)" + defines + R"(,"1":null}})";
  return {{"Tones/config.json", bytes_of(config)},
          {"Tones/sound." + format, encode(tone_wav(frequencies, 200, 44100, 1), format)}};
}

class SinglePack : public testing::TestWithParam<std::tuple<std::string, bool>> {};

// The same pack must come out the same from a folder or a zip and in each format. The source is
// 44100 Hz mono, so resampling is covered too.
TEST_P(SinglePack, EachKeyPlaysItsOwnStretch) {
  const auto& [format, zipped] = GetParam();
  const auto contents = single_pack(format);
  TempFolder temp;
  Result<PackFiles> files;
  if (zipped) {
    std::vector<ZipEntry> entries;
    for (const auto& [name, bytes] : contents) entries.push_back({name, bytes});
    write_files(temp.path, {{"Tones.zip", make_zip(entries)}});
    // The names in the zip keep their "Tones/" prefix, so this way in also has to find a
    // config.json that sits one folder down.
    files = read_pack_path(temp.path / "Tones.zip");
  } else {
    write_files(temp.path, contents);
    files = read_pack_path(temp.path / "Tones");
  }
  ASSERT_TRUE(files) << files.error;
  const auto pack = import(*files);
  ASSERT_TRUE(pack) << pack.error;
  EXPECT_EQ(pack->name, "Tones");
  // Importing gives no id; store_pack chooses one when the pack is written to disk.
  EXPECT_TRUE(pack->id.empty());
  EXPECT_EQ(pack->rate, RATE);
  EXPECT_EQ(pack->channels, 1u);
  // A single-sound pack is decoded once, and its keys are slices of that one clip.
  ASSERT_EQ(pack->clips.size(), 1u);
  EXPECT_TRUE(pack->notes.empty()) << pack->notes.front();
  // An equal count also shows that the null entry for key 1 made no key.
  ASSERT_EQ(pack->keys.size(), TONES.size());
  for (const Tone& tone : TONES) {
    SCOPED_TRACE(tone.number);
    const PackKey& key = pack->keys.at(tone.key);
    ASSERT_TRUE(key.press);
    EXPECT_FALSE(key.release);
    // 200 ms at 48000 Hz is 9600 frames, with one frame allowed for rounding.
    EXPECT_NEAR(key.press->frames, 9600, 1);
    // The margin of 3% is 13 Hz at 440 Hz, far less than the 110 Hz to the nearest other tone, so
    // a slice cut from a neighbour's stretch fails.
    EXPECT_NEAR(slice_frequency(*pack, *key.press), tone.frequency, tone.frequency * 0.03);
  }
  // Every stretch is used once: the tie goes to the main block's lowest key, A.
  EXPECT_EQ(pack->fallback.press, pack->keys.at(KEY_A).press);
  EXPECT_FALSE(pack->fallback.release);
}

INSTANTIATE_TEST_SUITE_P(Formats, SinglePack,
                         testing::Combine(testing::Values("wav", "ogg", "mp3", "flac"), testing::Bool()),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // hence "ogg_zip" rather than "ogg.zip".
                           return std::get<0>(info.param) + (std::get<1>(info.param) ? "_zip" : "_folder");
                         });

// The files differ in format, rate and channels on purpose. "A-UP.wav" must find a-up.wav in spite
// of its case, and the escapes in the name must be cleaned away.
TEST(MultiPack, FilesOfEachKindMakeAStereoPackWithReleases) {
  const PackFiles files = pack_files({
      {"config.json", bytes_of(R"({"name":"  Multi\n\tpack\u0007 ","key_define_type":"multi","sound":"a.wav",
          "soundup":"up.flac","defines":{"30":"a.wav","30-up":"A-UP.wav","31":"s.ogg","57":"s.ogg","28":"s.ogg",
          "3612":"sounds/enter.mp3","2":null}})")},
      {"a.wav", tone_wav({440}, 150, 44100, 1)},
      {"a-up.wav", tone_wav({330}, 80, 22050, 1)},
      {"s.ogg", encode(tone_wav({660}, 150, 48000, 2), "ogg")},
      {"sounds/enter.mp3", encode(tone_wav({550}, 300, 32000, 1), "mp3")},
      {"up.flac", encode(tone_wav({990}, 100, 96000, 2), "flac")},
  });
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  const auto pack =
      import_pack(files, RATE, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
  ASSERT_TRUE(pack) << pack.error;
  EXPECT_EQ(pack->name, "Multi pack");
  // One stereo file is enough to make the whole pack stereo; the mono clips are widened to match.
  EXPECT_EQ(pack->channels, 2u);
  // Five files make five clips, although three keys name s.ogg: a shared file is decoded once.
  EXPECT_EQ(pack->clips.size(), 5u);
  // Samples are interleaved, left then right, so an odd count would mean half a frame.
  for (const auto& clip : pack->clips) EXPECT_EQ(clip.size() % 2, 0u);
  // Progress is reported once before any work and once after each file, so five files give six
  // calls, ending at 5 of 5.
  EXPECT_EQ(progress,
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(KEY_A).press), 440, 15);
  EXPECT_NEAR(pack->keys.at(KEY_A).press->frames, 7200, 1);
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(KEY_A).release), 330, 15);
  // 80 ms of a 22050 Hz file is 3840 frames at 48000 Hz.
  EXPECT_NEAR(pack->keys.at(KEY_A).release->frames, 3840, 1);
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(KEY_S).press), 660, 15);
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(NUMPAD_ENTER).press), 550, 15);
  EXPECT_FALSE(pack->keys.count(word(0x02)));  // null: the fallback's
  // Three keys share s.ogg; the pack's own "soundup" is every other key's release.
  EXPECT_EQ(pack->fallback.press, pack->keys.at(KEY_S).press);
  // The fallback press above is s.ogg because most keys use it, even though the config's "sound"
  // names a.wav.
  ASSERT_TRUE(pack->fallback.release);
  EXPECT_NEAR(slice_frequency(*pack, *pack->fallback.release), 990, 30);
  EXPECT_NEAR(pack->fallback.release->frames, 4800, 1);
}

// 3666 and 61010 are both Insert, and 61010 points at a different stretch, so the tone heard tells
// which number was used.
TEST(SinglePackReleases, UpEntriesAreStretchesAndAKeysFirstNumberWins) {
  const PackFiles files = pack_files({
      {"config.json", bytes_of(R"({"key_define_type":"single","sound":"s.wav","defines":{
          "30":[0,100],"30-up":[100,100],"31":[200,100],"3666":[300,100],"61010":[0,100],"61003":[400,100]}})")},
      {"s.wav", tone_wav({440, 330, 660, 880, 550}, 100, 48000, 1)},
  });
  const auto pack = import(files);
  ASSERT_TRUE(pack) << pack.error;
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(KEY_A).release), 330, 10);
  // 880 Hz is the stretch at 300 ms, given by 3666. Hearing 440 Hz would mean that 61010 had
  // replaced it.
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(INSERT).press), 880, 20);
  // 61003 is a second number for ArrowLeft, but nothing else in this pack names that key, so its
  // entry counts.
  EXPECT_NEAR(slice_frequency(*pack, *pack->keys.at(word(0x4B, true)).press), 550, 15);
  // Key 30 has the only release in the pack, so the other keys get it too.
  EXPECT_EQ(pack->fallback.release, pack->keys.at(KEY_A).release);
  // The config has no name, so the one that comes with the PackFiles is used.
  EXPECT_EQ(pack->name, "fixture");
}

// A bad entry costs only its own key and leaves a note; the pack is refused only when no key can
// be played.
TEST(PartlyBadPack, IsImportedWithTheBadKeysNamed) {
  const PackFiles files = pack_files({
      {"config.json", bytes_of(R"({"name":"Some","key_define_type":"multi","defines":{"30":"a.wav",
          "31":"missing.wav","28":"text.wav","57":"../a.wav","91":"a.wav","1":[0,5],"Tab":"a.wav"}})")},
      {"a.wav", tone_wav({440}, 100, 48000, 1)},
      {"text.wav", bytes_of("this is not a sound")},
  });
  const auto pack = import(files);
  ASSERT_TRUE(pack) << pack.error;
  EXPECT_EQ(pack->keys.size(), 1u);
  // The order is checked as well: first the entry that is no number, then the numbers rising, and
  // last text.wav, which is found by name and fails only when it is decoded.
  EXPECT_EQ(pack->notes, (std::vector<std::string>{
                             "The entry \"Tab\" names no key.",
                             "Key 1 (Escape): its entry is not a file name.",
                             "Key 31 (KeyS): the file \"missing.wav\" is not in the pack.",
                             "Key 57 (Space): the file \"../a.wav\" is outside the pack.",
                             "Key 91: no key has this number.",
                             "Key 28 (Enter): the file \"text.wav\" is not WAV, Ogg Vorbis, MP3 or FLAC audio.",
                         }));
}

struct Refusal {
  const char* what;
  // A case may be refused while its files are read or later in the import, so this returns a
  // Result. The folder is for cases that need real files on disk.
  std::function<Result<PackFiles>(const fs::path& temp)> files;
  std::string sentence;
};

Result<PackFiles> files_of(std::vector<std::pair<std::string, Bytes>> files) {
  return Result<PackFiles>::ok(pack_files(files));
}

// The sound is stored as s.wav whatever name the config gives, so passing another name makes the
// config point at a file that is outside the pack or absent.
Result<PackFiles> single_with(const std::string& defines, Bytes sound, const std::string& name = "s.wav") {
  return files_of({{"config.json",
                    bytes_of(R"({"key_define_type":"single","sound":")" + name + R"(","defines":{)" + defines + "}}")},
                   {"s.wav", std::move(sound)}});
}

TEST(PackRefusals, EachIsOnePlainSentenceAndNoPack) {
  // At 300 ms the usual stretch [0,100] fits, while [290,100] would end at 390 ms and [400,10]
  // starts after the end.
  const Bytes tone = tone_wav({440}, 300, 48000, 1);
  const Bytes flac = encode(tone, "flac");
  const Refusal refusals[] = {
      {"no config.json",
       [&](auto&) {
         return files_of({{"s.wav", tone}});
       },
       "The pack has no config.json."},
      {"config.json not JSON",
       [&](auto&) {
         return files_of({{"config.json", bytes_of("{\"name\":")}});
       },
       "The pack's config.json is not valid JSON."},
      {"config.json nested too deep",
       [&](auto&) {
         // 100 arrays inside each other go well past the 32 levels allowed, though the text itself
         // is valid JSON.
         return files_of({{"config.json", bytes_of("{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}")}});
       },
       "The pack's config.json is nested deeper than 32 levels."},
      {"config.json over 1 MiB",
       [&](auto&) {
         // The string alone is 1 MiB, and the eight characters around it take the file over the
         // limit.
         return files_of({{"config.json", bytes_of("{\"a\":\"" + std::string(1 << 20, 'x') + "\"}")}});
       },
       "The pack's config.json is larger than 1 MiB."},
      {"the sound outside the pack", [&](auto&) { return single_with(R"("30":[0,100])", tone, "../s.wav"); },
       "The file \"../s.wav\" is outside the pack."},
      {"the sound at an absolute path", [&](auto&) { return single_with(R"("30":[0,100])", tone, "/etc/s.wav"); },
       "The file \"/etc/s.wav\" is outside the pack."},
      {"the sound missing", [&](auto&) { return single_with(R"("30":[0,100])", tone, "gone.wav"); },
       "The file \"gone.wav\" is not in the pack."},
      {"every key's file outside",
       [&](auto&) {
         // The raw string holds the JSON escape for one backslash, so the name read is C:\a.wav. A
         // drive path counts as outside the pack, as "../" does.
         return files_of({{"config.json", bytes_of(R"({"key_define_type":"multi","defines":{"30":"C:\\a.wav"}})")}});
       },
       "No key of the pack can be played (Key 30 (KeyA): the file \"C:\\a.wav\" is outside the pack)."},
      {"a link leaving the folder",
       [&](const fs::path& temp) {
         write_files(temp, {{"outside.wav", tone}, {"Pack/config.json", bytes_of("{}")}});
         // The link sits inside the pack but its target is beside it, so it has to be refused
         // while the folder is read, before the empty config matters.
         fs::create_symlink(temp / "outside.wav", temp / "Pack" / "s.wav");
         return read_pack_path(temp / "Pack");
       },
       "The pack's folder holds a link, \"s.wav\", that leads out of it."},
      {"every stretch past the end", [&](auto&) { return single_with(R"("30":[290,100],"31":[400,10])", tone); },
       "No key of the pack can be played (Key 30 (KeyA): its stretch ends past the end of the sound)."},
      {"no key at all", [&](auto&) { return single_with(R"("30":null)", tone); }, "The pack gives no key a sound."},
      {"a file not audio", [&](auto&) { return single_with(R"("30":[0,100])", bytes_of("RIFF....WAVEjunk")); },
       "The file \"s.wav\" is cut short or damaged."},
      {"a file of text", [&](auto&) { return single_with(R"("30":[0,100])", bytes_of("hello")); },
       "The file \"s.wav\" is not WAV, Ogg Vorbis, MP3 or FLAC audio."},
      {"a file cut short",
       [&](auto&) { return single_with(R"("30":[0,100])", Bytes(flac.begin(), flac.begin() + flac.size() / 2)); },
       "The file \"s.wav\" is cut short or damaged."},
      {"decoded audio over 64 MiB",
       // 350 s of stereo at 48 kHz is 33.6 million samples: 67.2 MB.
       [&](auto&) { return single_with(R"("30":[0,100])", tone_wav({440}, 350000, 48000, 2)); },
       "The pack's audio comes to more than 64 MiB once decoded."},
      {"a zip of over 5,000 entries",
       [&](auto&) {
         std::vector<ZipEntry> entries;
         // Counting from 0 to 5000 inclusive makes 5001 entries, one over the limit.
         for (int i = 0; i <= 5000; ++i) entries.push_back({std::to_string(i) + ".wav", {}, false});
         return read_pack_zip_bytes(make_zip(entries), "z");
       },
       "The pack holds more than 5,000 files."},
      {"a zip entry over 64 MiB",
       [&](auto&) {
         // The entry has no data; only the size given for it is one byte over 64 MiB. The refusal
         // has to come from that size, without unpacking.
         return read_pack_zip_bytes(make_zip({{"s.wav", {}, true, std::nullopt, false, (64 << 20) + 1}}), "z");
       },
       "A file of the pack is larger than 64 MiB."},
      {"a zip over 256 MiB in all",
       [&](auto&) {
         std::vector<ZipEntry> entries;
         // Each entry's given size of 60 MiB is under the limit for one file, so only the total of
         // 300 MiB can be refused.
         for (int i = 0; i < 5; ++i)
           entries.push_back({std::to_string(i) + ".wav", {}, true, std::nullopt, false, 60 << 20});
         return read_pack_zip_bytes(make_zip(entries), "z");
       },
       "The pack's files come to more than 256 MiB."},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempFolder temp;
    const Result<PackFiles> files = refusal.files(temp.path);
    // Takes the sentence from whichever stage refused the pack.
    const std::string error = files ? import(*files).error : files.error;
    if (files) {
      // A matching sentence alone does not prove that no pack came back, so the result itself is
      // checked too.
      EXPECT_FALSE(import(*files));
    }
    EXPECT_EQ(error, refusal.sentence);
  }
}

// The limit is 60 characters, not bytes: 59 letters and one "é" are kept whole at 61 bytes. A
// space left last by the cut is trimmed, which gives 59. Of an escape sequence only the control
// character goes, and bytes that are not UTF-8 are dropped.
TEST(PackName, IsCleanedForTheList) {
  const std::pair<std::string, std::string> cases[] = {
      {"Cream", "Cream"},
      {"  Holy\t\tPanda \n", "Holy Panda"},
      {"Bell\x07\x1b[31m", "Bell[31m"},
      {"Caf\xC3\xA9 \xE2\x9C\xA8 keys", "Caf\xC3\xA9 \xE2\x9C\xA8 keys"},
      {"bad \xFF\xFE bytes", "bad bytes"},
      {std::string(70, 'x'), std::string(60, 'x')},
      {std::string(59, 'a') + " \xC3\xA9\xC3\xA9", std::string(59, 'a')},
      {std::string(59, 'a') + "\xC3\xA9\xC3\xA9", std::string(59, 'a') + "\xC3\xA9"},
      {"\t \n", ""},
  };
  for (const auto& [name, clean] : cases) EXPECT_EQ(clean_pack_name(name), clean) << name;
}

}  // namespace
