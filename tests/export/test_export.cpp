// The export command's arguments, file names and WAV bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "export/export_sounds.h"
#include "export/wav_file.h"

namespace {

// Puts the program's name in front, since parse_export takes its arguments in the form of main's
// argv. The vector is a copy, so the table of cases keeps its own.
Result<ExportRequest> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "plinkmoor");
  return parse_export(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(ExportArguments, AreReadOrRefusedWithOnePlainLine) {
  struct Case {
    std::vector<const char*> args;
    const char* error;  // null when accepted
  };
  const char* usage = "Usage: plinkmoor --export-wav DIR [--sound ID]";
  // The third case shows that the folder need not follow --export-wav directly: the word left over
  // once --sound has taken its value is the folder. The "Cream" case shows that ids are matched
  // with their capitals.
  const Case cases[] = {
      {{"--export-wav", "out"}, nullptr},
      {{"--export-wav", "out", "--sound", "mx-red"}, nullptr},
      {{"--export-wav", "--sound", "cream", "out"}, nullptr},
      {{"--export-wav"}, usage},
      {{"--export-wav", "--sound", "cream"}, usage},
      {{"--export-wav", "out", "--sound"}, usage},
      {{"--export-wav", "out", "more"}, usage},
      {{"--export-wav", "out", "--sound", "cream", "--sound", "crisp"}, usage},
      {{"--export-wav", "out", "--sound", "Cream"}, "Unknown sound: Cream."},
      {{"--export-wav", "out", "--sound", "../x"}, "Unknown sound: ../x."},
  };
  for (const Case& c : cases) {
    const auto request = parse(c.args);
    if (!c.error) {
      ASSERT_TRUE(request) << request.error;
      // The accepted cases all use the folder "out"; one with another folder would need its own
      // expected value in the table.
      EXPECT_EQ(request->folder, "out");
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error, c.error);
    }
  }
  const char* version[] = {"plinkmoor", "--version"};
  const char* export_it[] = {"plinkmoor", "--export-wav", "x"};
  EXPECT_FALSE(asks_for_export(2, version));
  EXPECT_TRUE(asks_for_export(3, export_it));
}

TEST(ExportFiles, AreNamedBySoundPhaseKindAndPlace) {
  EXPECT_EQ(variant_file_name("mx-red", false, "key", 4), "mx-red-down-key-4.wav");
  EXPECT_EQ(variant_file_name("cream", true, "large", 1), "cream-up-large-1.wav");
}

TEST(WavFile, HoldsAHeaderForFloatSamplesAndTheSamples) {
  const float samples[] = {0.5f, -1.0f, 0.25f};
  const std::string bytes = mono_float_wav(samples, 44100);
  // 12 bytes of RIFF header, 26 of format chunk, 12 of fact chunk and 8 of data chunk header make
  // 58; three samples of four bytes make the other 12.
  ASSERT_EQ(bytes.size(), 58u + 12u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  // The format tag follows the 12-byte RIFF header and the format chunk's own 8 bytes.
  EXPECT_EQ(bytes[20], 3);  // IEEE float
  EXPECT_EQ(bytes.substr(38, 4), "fact");
  EXPECT_EQ(bytes.substr(50, 4), "data");
  // The third sample starts at 58 + 2 * 4 = 66. It is copied out because a float may not be read
  // in place from a character buffer.
  float last = 0;
  std::memcpy(&last, bytes.data() + 66, 4);
  EXPECT_EQ(last, 0.25f);
}
