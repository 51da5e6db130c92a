// The real program's --export-wav: its files read back with libsndfile
// against the renderer, its lines, and its failures, which leave nothing
// half-written under a final name.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "synth/bank.h"
#include "synth/catalogue.h"

namespace fs = std::filesystem;

namespace {

// The status is the exit code, or -1 when the program did not exit by itself, so a crash cannot
// pass for an expected failure.
struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the program with `arguments` (plain words, quoted for the shell).
ProgramRun run(const std::string& arguments, const fs::path& folder) {
  // popen hands back standard output alone, so the shell sends standard error to a file, which is
  // read and removed before returning.
  const fs::path err_file = folder / "stderr.txt";
  // PLINKMOOR_EXE must be set in the environment. `arguments` goes to the shell as it stands, so
  // callers quote their paths.
  const std::string command =
      std::string(std::getenv("PLINKMOOR_EXE")) + " --export-wav " + arguments + " 2>'" + err_file.string() + "'";
  ProgramRun result{};
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::array<char, 4096> chunk{};
  // Read to the end before closing: a program still writing to a closed pipe would be stopped by a
  // signal and its status lost.
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe.get()))
    result.out.append(chunk.data(), n);
  // The pipe is released first, so that it is closed once, here, where the status is wanted; the
  // deleter serves if an exception comes earlier. pclose waits for the program, so the error file
  // is complete when it is opened below.
  const int status = pclose(pipe.release());
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::FILE* e = std::fopen(err_file.c_str(), "r");
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), e)) result.err.append(chunk.data(), n);
  std::fclose(e);
  fs::remove(err_file);
  return result;
}

struct WavRead {
  SF_INFO info{};
  std::vector<float> samples;
};

// A file that cannot be opened gives a zeroed info and no samples, which then fails the caller's
// comparisons.
WavRead read_wav(const fs::path& path) {
  WavRead read;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
  if (!file) return read;
  read.samples.resize(static_cast<std::size_t>(read.info.frames));
  sf_readf_float(file, read.samples.data(), read.info.frames);
  sf_close(file);
  return read;
}

}  // namespace

TEST(ExportProgram, WritesEveryVariantOfASoundAsFloatWav) {
  TempFolder folder;
  const fs::path out = folder.path / "new" / "sounds";  // made as needed
  const ProgramRun result = run("'" + out.string() + "' --sound mx-blue", folder.path);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "mx-blue: 10 files\n");
  EXPECT_EQ(result.err, "");

  synth::BankRenderer renderer;
  // The expected samples are rendered here at the rate the files should have. Float WAV stores
  // them without rounding, so they are compared for exact equality.
  const auto bank = synth::render_variants(renderer, synth::catalogue()[*synth::sound_position("mx-blue")], 44100);
  // In the order of bank.parts, since the loop pairs names[i] with parts[i]: down before up, and
  // within each the keys, then space, then large.
  const char* names[] = {"mx-blue-down-key-1.wav", "mx-blue-down-key-2.wav",   "mx-blue-down-key-3.wav",
                         "mx-blue-down-key-4.wav", "mx-blue-down-space-1.wav", "mx-blue-down-large-1.wav",
                         "mx-blue-up-key-1.wav",   "mx-blue-up-key-2.wav",     "mx-blue-up-space-1.wav",
                         "mx-blue-up-large-1.wav"};
  // Counted first, so that a file beyond the ten names is noticed too.
  ASSERT_EQ(std::distance(fs::directory_iterator(out), {}), 10);
  for (std::size_t i = 0; i < 10; ++i) {
    const WavRead wav = read_wav(out / names[i]);
    EXPECT_EQ(wav.info.channels, 1) << names[i];
    EXPECT_EQ(wav.info.samplerate, 44100) << names[i];
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT) << names[i];
    EXPECT_EQ(wav.samples, bank.parts[i].samples) << names[i];
  }
}

TEST(ExportProgram, WritesEverySoundWithOneLineEach) {
  TempFolder folder;
  const ProgramRun result = run("'" + folder.path.string() + "/all'", folder.path);
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t lines = 0, files = 0;
  for (const char c : result.out) lines += c == '\n';
  // One line for each sound in the catalogue. Adding a sound changes this number and the 224 files
  // below, by as many variants as it has: cream has 6, mx-blue 10.
  EXPECT_EQ(lines, 24u);
  EXPECT_EQ(result.out.substr(0, 15), "cream: 6 files\n");
  for (const auto& entry : fs::directory_iterator(folder.path / "all")) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".wav") << entry.path();
  }
  EXPECT_EQ(files, 224u);
}

TEST(ExportProgram, FailuresSayOneLineAndLeaveNothingHalfWritten) {
  TempFolder folder;
  const fs::path a_file = folder.path / "plain";
  // An empty file where the export folder should be, so that the folder cannot be made.
  std::FILE* f = std::fopen(a_file.c_str(), "w");
  std::fclose(f);
  struct Case {
    std::string arguments;
    // The start is enough because the system's own reason may follow, as after "Cannot create";
    // the count of newlines below still holds the output to one line.
    std::string error_start;
  };
  const Case cases[] = {
      {"'" + folder.path.string() + "/x' --sound nothing", "Unknown sound: nothing.\n"},
      {"", "Usage: plinkmoor --export-wav DIR [--sound ID]\n"},
      {"'" + a_file.string() + "'", "Cannot create " + a_file.string() + ": "},
  };
  for (const Case& c : cases) {
    const ProgramRun result = run(c.arguments, folder.path);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
    EXPECT_EQ(result.err.substr(0, c.error_start.size()), c.error_start) << c.arguments;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // A folder where a file must go: the files before it are whole, that one
  // is refused, and no temporary file stays.
  const fs::path blocked = folder.path / "blocked";
  // A directory in the way stops even root, whom a folder without write permission would not.
  fs::create_directories(blocked / "cream-down-space-1.wav");
  const ProgramRun result = run("'" + blocked.string() + "' --sound cream", folder.path);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.substr(0, 13), "Cannot write ") << result.err;
  // Some of the sound's files may be written by now, yet its line is absent: a sound is reported
  // when all its files are in place.
  EXPECT_EQ(result.out, "");
  for (const auto& entry : fs::directory_iterator(blocked)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    if (entry.is_regular_file()) {
      // The length of a whole cream variant here. A file cut short has fewer frames, and one that
      // cannot be opened reads as 0.
      EXPECT_EQ(read_wav(entry.path()).info.frames, 3749);
    }
  }
  // The first case named this folder with an unknown sound, so the sound has to be checked before
  // the folder is made.
  EXPECT_FALSE(fs::exists(folder.path / "x"));
}
