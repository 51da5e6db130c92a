// Sound pack files on Windows: decoding through Media Foundation and
// stb_vorbis, and zips through minizip. The audio files are made at test
// time by make_audio_fixtures.sh (sox): one second of a 440 Hz tone at half
// scale, in the left channel only when stereo.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Portable code may include minizip either way, as with Debian's package.
#include <minizip/unzip.h>
#include <unzip.h>

#include "platform/audio_decode.h"

namespace {

const std::string FIXTURES = "audio-fixtures/";
constexpr std::size_t PLENTY = std::size_t{1} << 24;
constexpr const char* CUT_SHORT = "The file is cut short or damaged.";
constexpr const char* CANNOT_DECODE = "The file is damaged, or of a kind this Windows cannot decode.";
constexpr const char* NOT_AUDIO = "The file is not WAV, Ogg Vorbis, MP3 or FLAC audio.";

std::vector<std::uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(FIXTURES + name, std::ios::binary);
  EXPECT_TRUE(in) << "no fixture " << name << " (made by make_audio_fixtures.sh)";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a literal, zero bytes within it included.
template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const char (&text)[N]) {
  return {text, text + N - 1};
}

// A first Ogg page whose one packet is an Opus header, not a Vorbis one.
std::vector<std::uint8_t> ogg_opus_page() {
  std::vector<std::uint8_t> page = bytes_of("OggS\0\x02\0\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0\x01\x13");
  const auto head = bytes_of("OpusHead\x01\x02\0\0\x80\xbb\0\0\0\0\0");
  page.insert(page.end(), head.begin(), head.end());
  return page;
}

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's Media Foundation reads WAV, MP3 and FLAC through the host's
// GStreamer (winegstreamer: wavparse, mpg123, flac from gstreamer1.0-plugins-good);
// without those plugins it reads none of them. A real Windows reads all three.
bool wine_lacks_decoder(const std::string& file, const Result<DecodedAudio>& decoded) {
  const bool media_foundation = !file.ends_with(".ogg");
  return !decoded && media_foundation && under_wine() && decoded.error == CANNOT_DECODE;
}

std::string wine_skip(const std::string& file) {
  return "Wine's Media Foundation cannot decode " + file +
         " here: winegstreamer finds no GStreamer plugin for it (gstreamer1.0-plugins-good)";
}

struct ChannelMeasure {
  double rms = 0;             // over the loud part
  std::size_t crossings = 0;  // from above +0.1 to below -0.1 or back: a codec's quiet noise does not count
};

ChannelMeasure measure(const DecodedAudio& audio, std::uint32_t channel) {
  ChannelMeasure out;
  const std::size_t frames = audio.samples.size() / audio.channels;
  double sum = 0;
  std::size_t loud = 0;
  int side = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const float value = audio.samples[i * audio.channels + channel];
    if (std::fabs(value) > 0.01f) {
      sum += static_cast<double>(value) * value;
      ++loud;
    }
    const int now = value > 0.1f ? 1 : value < -0.1f ? -1 : side;
    if (side != 0 && now != side) ++out.crossings;
    side = now;
  }
  out.rms = loud > 0 ? std::sqrt(sum / static_cast<double>(loud)) : 0;
  return out;
}

struct DecodeCase {
  const char* file;
  std::uint32_t rate;
  std::uint32_t channels;
  double slack_seconds;  // lossy encoders add a little silence at either end
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.file; }

class AudioDecodeWindows : public testing::TestWithParam<DecodeCase> {};

TEST_P(AudioDecodeWindows, DecodesTheToneInItsChannelAtItsRate) {
  const DecodeCase c = GetParam();
  const auto decoded = decode_audio(read_fixture(c.file), PLENTY);
  if (wine_lacks_decoder(c.file, decoded)) GTEST_SKIP() << wine_skip(c.file);
  ASSERT_TRUE(decoded) << decoded.error;
  EXPECT_EQ(decoded->rate, c.rate);
  ASSERT_EQ(decoded->channels, c.channels);
  ASSERT_EQ(decoded->samples.size() % c.channels, 0u);
  const double seconds = static_cast<double>(decoded->samples.size() / c.channels) / c.rate;
  EXPECT_NEAR(seconds, 1.0, c.slack_seconds + 1e-9);

  // A second of a sine at half scale: RMS 0.5/sqrt(2) and 880 crossings
  // tell that the rate and the sample format were read right.
  const ChannelMeasure left = measure(*decoded, 0);
  EXPECT_NEAR(left.rms, 0.5 / std::sqrt(2.0), 0.03);
  EXPECT_NEAR(static_cast<double>(left.crossings), 880, 2);
  if (c.channels == 2) {
    EXPECT_LT(measure(*decoded, 1).rms, 0.02) << "the right channel is silent";
  }
}

TEST_P(AudioDecodeWindows, RefusesMoreSamplesThanAllowedAndTakesExactlyAsMany) {
  const DecodeCase c = GetParam();
  const auto bytes = read_fixture(c.file);
  const auto whole = decode_audio(bytes, PLENTY);
  if (wine_lacks_decoder(c.file, whole)) GTEST_SKIP() << wine_skip(c.file);
  ASSERT_TRUE(whole) << whole.error;
  const std::size_t count = whole->samples.size();

  const auto exact = decode_audio(bytes, count);
  ASSERT_TRUE(exact) << exact.error;
  EXPECT_EQ(exact->samples, whole->samples);
  const auto over = decode_audio(bytes, count - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error, "The file holds more audio than a pack may.");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioDecodeWindows,
    testing::Values(DecodeCase{"tone-s16.wav", 44100, 2, 0}, DecodeCase{"tone-u8.wav", 22050, 1, 0},
                    DecodeCase{"tone-s24.wav", 48000, 1, 0}, DecodeCase{"tone-f32.wav", 48000, 2, 0},
                    DecodeCase{"tone.ogg", 44100, 2, 0}, DecodeCase{"tone-mono.ogg", 48000, 1, 0},
                    DecodeCase{"tone.mp3", 44100, 2, 0.06}, DecodeCase{"tone-mono.mp3", 48000, 1, 0.06},
                    DecodeCase{"tone.flac", 44100, 2, 0}, DecodeCase{"tone-mono.flac", 48000, 1, 0}));

TEST(AudioDecodeWindowsRefusal, FilesCutToHalfAreCutShort) {
  for (const std::string file : {"tone-s16.wav", "tone.ogg", "tone.mp3", "tone.flac"}) {
    SCOPED_TRACE(file);
    const auto decoded = decode_audio(read_fixture("cut-" + file), PLENTY);
    if (wine_lacks_decoder(file, decoded)) {
      std::printf("skipped: %s\n", wine_skip(file).c_str());
      continue;
    }
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error, CUT_SHORT);
  }
}

TEST(AudioDecodeWindowsRefusal, WhatIsNoAudioOfTheFourKindsIsRefusedInOneSentence) {
  // The 44-byte header sox writes, alone: its data chunk promises a second.
  std::vector<std::uint8_t> wav_header_only = read_fixture("tone-s16.wav");
  wav_header_only.resize(44);
  std::vector<std::uint8_t> wav_of_no_frames = wav_header_only;
  wav_of_no_frames[4] = 36;
  std::fill(wav_of_no_frames.begin() + 5, wav_of_no_frames.begin() + 8, 0);
  std::fill(wav_of_no_frames.begin() + 40, wav_of_no_frames.end(), 0);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;
    bool media_foundation = false;  // a well-formed file Media Foundation reads
  } cases[] = {
      {"nothing", {}, NOT_AUDIO},
      {"text", read_fixture("not-audio.txt"), NOT_AUDIO},
      {"a zip", read_fixture("pack.zip"), NOT_AUDIO},
      {"an Ogg page of Opus", ogg_opus_page(), NOT_AUDIO},
      {"a WAV header alone", wav_header_only, CUT_SHORT},
      {"a WAV of no frames", wav_of_no_frames, CUT_SHORT, true},
      {"a WAV whose format chunk runs past the end", bytes_of("RIFF\x24\0\0\0WAVEfmt \xff\0\0\0"), CUT_SHORT},
      {"an ID3 tag before noise",
       bytes_of("ID3\x04\0\0\0\0\0\x04"
                "abcdzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"),
       CANNOT_DECODE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_audio(c.bytes, PLENTY);
    if (c.media_foundation && wine_lacks_decoder(".wav", decoded)) {
      std::printf("skipped: %s\n", wine_skip(c.what).c_str());
      continue;
    }
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error, c.error);
  }
}

std::string read_entry(unzFile zip, const char* name) {
  if (unzLocateFile(zip, name, 1) != UNZ_OK) return "<missing>";
  if (unzOpenCurrentFile(zip) != UNZ_OK) return "<cannot open>";
  std::string out;
  char chunk[4096];
  int got = 0;
  while ((got = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
  const int closed = unzCloseCurrentFile(zip);  // checks the entry's CRC
  if (got < 0 || closed != UNZ_OK) return "<damaged>";
  return out;
}

TEST(MinizipWindows, ReadsAZipsEntriesAsTheyWereAndTheirSoundDecodes) {
  const std::string path = FIXTURES + "pack.zip";
  unzFile zip = unzOpen64(path.c_str());
  ASSERT_NE(zip, nullptr);
  unz_global_info64 info{};
  ASSERT_EQ(unzGetGlobalInfo64(zip, &info), UNZ_OK);
  EXPECT_EQ(info.number_entry, 3u);

  const auto as_text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  EXPECT_EQ(read_entry(zip, "config.json"), as_text(read_fixture("config.json")));
  const std::string sound = read_entry(zip, "tone.ogg");
  EXPECT_EQ(sound, as_text(read_fixture("tone.ogg")));
  EXPECT_EQ(read_entry(zip, "tone-s16.wav"), as_text(read_fixture("tone-s16.wav")));
  EXPECT_EQ(read_entry(zip, "missing.wav"), "<missing>");
  EXPECT_EQ(unzClose(zip), UNZ_OK);

  const auto decoded = decode_audio(std::vector<std::uint8_t>(sound.begin(), sound.end()), PLENTY);
  ASSERT_TRUE(decoded) << decoded.error;
  EXPECT_EQ(decoded->rate, 44100u);
}

TEST(MinizipWindows, ANotZipIsRefused) { EXPECT_EQ(unzOpen64((FIXTURES + "not-audio.txt").c_str()), nullptr); }

}  // namespace
