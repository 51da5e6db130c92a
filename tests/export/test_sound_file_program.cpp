// The real program's sound files on the command line with no Plinkmoor
// running: --export-sound of built-in and imported sounds, --import into a
// fresh data folder, --export-wav of an imported sound, and the files it
// refuses, which import nothing.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "packs/pack_fixtures.h"
#include "support/temp_folder.h"
#include "synth/bank.h"
#include "synth/catalogue.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The status is -1 when the program did not exit by itself; the refusals expect exactly 2, so a
// crash is not taken for one.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// One word for the shell, whatever characters it holds. Nothing is special between single quotes
// but the quote itself, so that one closes the string, is escaped, and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// A data folder and a runtime folder of its own, so that no Plinkmoor
// running elsewhere is met through the channel.
struct Home {
  // Declared first because the two paths below are built from it, and members are initialised in
  // the order of declaration.
  TempFolder root;
  fs::path data = root.path / "data";
  fs::path runtime = root.path / "run";

  Home() {
    fs::create_directories(data);
    fs::create_directories(runtime);
    // Access for the owner alone, which is what the XDG specification asks of a runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
  }

  // Runs the program to its end and returns its status and both outputs. What one run stores stays
  // in the data folder for the next, so the order of the calls in a test matters.
  ProgramRun run(const std::vector<std::string>& arguments) const {
    const fs::path err_file = root.path / "stderr.txt";
    // The variables stand before the command, so they reach this one child and leave the test's
    // own environment alone.
    std::string command = "PLINKMOOR_TEST_DATA=" + quoted(data.string()) +
                          " XDG_RUNTIME_DIR=" + quoted(runtime.string()) + " " + std::getenv("PLINKMOOR_EXE");
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    command += " 2>" + quoted(err_file.string());
    ProgramRun result{};
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
      result.out.append(chunk.data(), n);
    // Released before closing, so that the deleter does not close the pipe a second time. pclose
    // also waits for the program, which makes the error file complete before it is read.
    const int status = pclose(pipe.release());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_text(err_file);
    fs::remove(err_file);
    return result;
  }

  // Reads the file afresh at each call, so it shows what the latest run left. It needs an earlier
  // import to have written sounds.json.
  json user_sounds() const { return json::parse(read_text(data / "sounds.json"))["sounds"]; }
};

// A file that cannot be opened gives an empty vector, which differs from a rendered variant and so
// fails the comparison.
std::vector<float> wav_samples(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// The entry for a built-in sound as the source tree's catalogue has it, to compare with what the
// program writes.
const json& catalogue_switch(const std::string& id) {
  // Static, so it is parsed once and the reference returned stays valid for the rest of the
  // process.
  static const json catalogue = json::parse(read_text(fs::path(PLINKMOOR_SOURCE_DIR) / "resources/catalogue.json"));
  for (const json& sound : catalogue["switches"])
    if (sound["id"] == id) return sound;
  // There is no entry to refer to; the exception fails the test and names the missing id.
  throw std::runtime_error("no switch " + id);
}

}  // namespace

// A built-in sound shared, edited as a person would (a new name, quieter),
// imported twice, shared again and exported as WAV: each step's file and
// line, and the WAVs are the edited recipe's own.
TEST(SoundFileProgram, ASharedSoundImportsAsTheUsersOwnAndExportsAgain) {
  Home home;
  const fs::path red = home.root.path / "red.plinkmoor-sound";
  const ProgramRun exported = home.run({"--export-sound", "mx-red", red.string()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, red.string() + "\n");
  EXPECT_EQ(exported.err, "");
  // Kept and edited below, so the later steps compare with this same object.
  json shared = json::parse(read_text(red));
  EXPECT_EQ(shared["format"], "plinkmoor-sound");
  EXPECT_EQ(shared["version"], 1);
  EXPECT_EQ(shared["name"], "Red");
  EXPECT_EQ(shared["base"], "mx-red");
  EXPECT_EQ(shared["profile"], catalogue_switch("mx-red")["profile"]);
  // A sound file carries its recipe as a profile or as a formula: this one has a profile, the
  // cream file in the next test a formula.
  EXPECT_FALSE(shared.contains("formula"));
  EXPECT_FALSE(fs::exists(home.data / "sounds.json")) << "exporting a built-in sound writes no sounds file";

  shared["name"] = "Soft red";
  shared["profile"]["loudness"] = 0.5;
  const fs::path soft = home.root.path / "soft.plinkmoor-sound";
  write_text(soft, shared.dump());
  const ProgramRun first = home.run({"--import", soft.string()});
  ASSERT_EQ(first.status, 0) << first.err;
  // The id is made from the new name, "Soft red", in small letters with a hyphen for the space and
  // "my-" in front. Neither the file's name nor the base "mx-red" enters into it.
  EXPECT_EQ(first.out, "my-soft-red\n");
  EXPECT_EQ(first.err, "");
  // The same file a second time adds a second sound: the id is taken, so the next one gets "-2",
  // and the first stays as it was.
  const ProgramRun second = home.run({"--import", soft.string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "my-soft-red-2\n");
  const json kept = home.user_sounds();
  ASSERT_EQ(kept.size(), 2u) << kept;
  EXPECT_EQ(kept[0]["id"], "my-soft-red");
  EXPECT_EQ(kept[1]["id"], "my-soft-red-2");
  // The two entries differ in their ids alone; name, base and profile are those of the edited
  // file.
  for (const json& sound : kept) {
    EXPECT_EQ(sound["name"], "Soft red");
    EXPECT_EQ(sound["base"], "mx-red");
    EXPECT_EQ(sound["profile"], shared["profile"]);
  }

  // Shared again, the imported sound is the file it came from.
  const fs::path again = home.root.path / "again.plinkmoor-sound";
  const ProgramRun reexported = home.run({"--export-sound", "my-soft-red", again.string()});
  ASSERT_EQ(reexported.status, 0) << reexported.err;
  EXPECT_EQ(reexported.out, again.string() + "\n");
  // The whole object is compared, so a stray field, such as the id under which the sound was
  // stored, would show.
  EXPECT_EQ(json::parse(read_text(again)), shared);

  const fs::path wavs = home.root.path / "wavs";
  const ProgramRun wav = home.run({"--export-wav", wavs.string(), "--sound", "my-soft-red"});
  ASSERT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(wav.out, "my-soft-red: 10 files\n");
  EXPECT_EQ(wav.err, "");
  synth::Sound edited = synth::catalogue()[*synth::sound_position("mx-red")];
  // The profile is copied because the catalogue's is reached through a pointer and shared. The
  // copy has to live until render_variants is done, as `edited` points to it.
  synth::Profile quieter = *edited.profile;
  // The same value as in the edited file. A half is exact in binary, so going through JSON text
  // cannot shift the samples.
  quieter.loudness = 0.5;
  edited.profile = &quieter;
  synth::BankRenderer renderer;
  const auto bank = synth::render_variants(renderer, edited, 44100);
  // Checked first, since parts[9] is read below.
  ASSERT_EQ(bank.parts.size(), 10u);
  // The first and the last part are compared: parts run from the down keys to the up large key, as
  // the file names do.
  EXPECT_EQ(wav_samples(wavs / "my-soft-red-down-key-1.wav"), bank.parts[0].samples);
  EXPECT_EQ(wav_samples(wavs / "my-soft-red-up-large-1.wav"), bank.parts[9].samples);
  EXPECT_EQ(std::distance(fs::directory_iterator(wavs), {}), 10);
}

// Each refusal: status 2, one plain line, nothing on standard output, and
// neither the sounds file nor the target touched.
TEST(SoundFileProgram, RefusalsSayOneLineAndImportNothing) {
  Home home;
  const fs::path good = home.root.path / "good.plinkmoor-sound";
  // One sound is imported first, so that sounds.json exists and a refusal that rewrote or emptied
  // it would be noticed.
  ASSERT_EQ(home.run({"--export-sound", "cream", good.string()}).status, 0);
  ASSERT_EQ(home.run({"--import", good.string()}).out, "my-creamy-keys\n");
  const std::string sounds_before = read_text(home.data / "sounds.json");
  const json sound = json::parse(read_text(good));

  // Writes a file and returns its path, so that a case can make its own input inside the table.
  // All of them are written before the first run, so each needs a name of its own.
  const auto file = [&](const std::string& name, const std::string& text) {
    const fs::path path = home.root.path / name;
    write_text(path, text);
    return path.string();
  };
  // Each variant is a good file with one thing changed, so its refusal can be put down to that
  // change.
  json other_format = sound;
  other_format["format"] = "another-sound";
  json version_2 = sound;
  version_2["version"] = 2;
  json no_recipe = sound;
  // The cream sound has its recipe in "formula"; without it the format and version are still
  // right, but there is nothing to play.
  no_recipe.erase("formula");
  json padded = sound;  // a sound file but for its size
  // The note alone is 65536 bytes, which is 64 KiB, so the rest of the file takes it over the
  // limit.
  padded["note"] = std::string(64 * 1024, 'x');
  const std::string missing = (home.root.path / "missing.plinkmoor-sound").string();
  const std::string folder = (home.root.path / "folder.plinkmoor-sound").string();
  // A folder under a sound file's name. It serves as a source that cannot be read and as a target
  // that cannot be written.
  fs::create_directories(folder);
  // Not created here, and checked after each case, so a refused export that still made its file is
  // caught.
  const std::string target = (home.root.path / "target.plinkmoor-sound").string();

  struct Case {
    std::vector<std::string> arguments;
    // Texts that end in a newline give the whole line; those that end in a colon and a space leave
    // the reason after them open.
    std::string error_start;
  };
  const Case cases[] = {
      {{"--import", file("text.plinkmoor-sound", "not json at all")}, "This is not a Plinkmoor sound file.\n"},
      {{"--import", file("array.plinkmoor-sound", "[1,2]")}, "This is not a Plinkmoor sound file.\n"},
      {{"--import", file("other.plinkmoor-sound", other_format.dump())}, "This is not a Plinkmoor sound file.\n"},
      {{"--import", file("v2.plinkmoor-sound", version_2.dump())},
       "This sound file has version 2; this Plinkmoor reads version 1.\n"},
      {{"--import", file("bare.plinkmoor-sound", no_recipe.dump())}, "This sound file cannot be read: "},
      {{"--import", file("big.plinkmoor-sound", padded.dump())},
       "This file is larger than 64 KiB, too large for a Plinkmoor sound.\n"},
      {{"--import", missing}, "There is no file " + missing + ".\n"},
      {{"--import", folder}, folder + " could not be read: "},
      {{"--import"}, "Usage: plinkmoor --import FILE|FOLDER|ZIP | plinkmoor --export-sound ID FILE\n"},
      {{"--export-sound", "nothing", target}, "Unknown sound: nothing.\n"},
      {{"--export-sound", "my-nothing", target}, "Unknown sound: my-nothing.\n"},
      {{"--export-sound", "cream", folder}, "Cannot write " + folder + ": "},
      {{"--export-wav", target, "--sound", "my-nothing"}, "Unknown sound: my-nothing.\n"},
  };
  for (const Case& c : cases) {
    // The bare --import case has no second argument to show.
    const std::string shown = c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : "");
    const ProgramRun result = home.run(c.arguments);
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err.substr(0, c.error_start.size()), c.error_start) << shown;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown << ": " << result.err;
    // Compared as text, so even a rewrite with the same content in another layout counts as a
    // change.
    EXPECT_EQ(read_text(home.data / "sounds.json"), sounds_before) << shown;
    EXPECT_FALSE(fs::exists(target)) << shown;
  }
  // The failed export must not leave a temporary file inside the folder it was pointed at.
  EXPECT_TRUE(fs::is_empty(folder));
  for (const auto& entry : fs::directory_iterator(home.data))
    EXPECT_EQ(entry.path().filename(), "sounds.json") << "left behind: " << entry.path();
}

// Sound packs on the command line with no Plinkmoor running: a zip and a
// config.json's folder are stored under ids of their names, keys that cannot
// play named on standard error; a pack refused prints one line, exits 2 and
// stores nothing.
TEST(SoundFileProgram, PacksComeInFromZipsAndFoldersOrAreRefusedInOneLine) {
  Home home;
  const fs::path folder = home.root.path / "Typewriter";
  // Key 30 has its file and key 31 does not: the pack is still taken, with the missing one named.
  // The \t is JSON's escape for a tab, which becomes a hyphen in the id; an id made from the
  // folder's name would have no hyphen there.
  write_files(folder, {{"config.json", bytes_of(R"({"name":"Type\twriter","key_define_type":"multi",)"
                                                R"("defines":{"30":"a.wav","31":"gone.wav"}})")},
                       {"a.wav", tone_wav({500}, 80, 48000, 2)}});
  // The path given is that of config.json itself, and a.wav is found beside it.
  const ProgramRun from_config = home.run({"--import", (folder / "config.json").string()});
  ASSERT_EQ(from_config.status, 0) << from_config.err;
  EXPECT_EQ(from_config.out, "pack-type-writer\n");
  EXPECT_EQ(from_config.err, "Key 31 (KeyS): the file \"gone.wav\" is not in the pack.\n");

  // The ending is in capitals on purpose, and the pack sits in a folder inside the zip, so neither
  // may matter. Here one sound file is shared out by ranges, where the pack above has a file for
  // each key.
  const fs::path zip = home.root.path / "Clicks.ZIP";
  const Bytes zipped = make_zip({{"clicks/config.json", bytes_of(R"({"name":"Clicks","key_define_type":"single",)"
                                                                 R"("sound":"s.ogg","defines":{"30":[0,40]}})")},
                                 {"clicks/s.ogg", encode(tone_wav({900}, 100, 44100, 1), "ogg")}});
  // Built from the range of bytes, so zero bytes in the zip are kept.
  write_text(zip, std::string(zipped.begin(), zipped.end()));
  const ProgramRun from_zip = home.run({"--import", zip.string()});
  ASSERT_EQ(from_zip.status, 0) << from_zip.err;
  EXPECT_EQ(from_zip.out, "pack-clicks\n");
  EXPECT_EQ(from_zip.err, "");
  EXPECT_TRUE(fs::exists(home.data / "packs" / "pack-clicks" / "pack.json"));

  const fs::path bad = home.root.path / "Bad";
  write_files(
      bad, {{"config.json", bytes_of(R"({"name":"Bad","key_define_type":"multi","defines":{"30":"/etc/passwd"}})")}});
  // The pack's one key names an absolute path outside the pack, which leaves it without a sound of
  // its own.
  const ProgramRun refused = home.run({"--import", bad.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(home.data / "packs")) stored.push_back(entry.path().filename());
  // A directory is listed in no set order, so the names are sorted before they are compared.
  std::sort(stored.begin(), stored.end());
  // The two packs taken earlier are still there, and a trace of the refused one would be a third
  // entry.
  EXPECT_EQ(stored, (std::vector<std::string>{"pack-clicks", "pack-type-writer"}));
}
