// The four formats packs come in, decoded from memory; what is not audio or
// is cut short, refused.

#include <gtest/gtest.h>

#include "packs/pack_fixtures.h"
#include "platform/audio_decode.h"

namespace {

constexpr std::size_t PLENTY = 100'000'000;

TEST(AudioDecode, DecodesEachFormat) {
  const Bytes wav = tone_wav({440}, 500, 44100, 2);
  for (const char* format : {"wav", "ogg", "mp3", "flac"}) {
    SCOPED_TRACE(format);
    const auto audio = decode_audio(encode(wav, format), PLENTY);
    ASSERT_TRUE(audio) << audio.error;
    EXPECT_EQ(audio->rate, 44100u);
    EXPECT_EQ(audio->channels, 2u);
    // MP3 adds its encoder's delay and padding.
    EXPECT_NEAR(double(audio->samples.size() / 2), 22050, format == std::string("mp3") ? 2400 : 0);
    float peak = 0;
    for (float sample : audio->samples) peak = std::max(peak, std::abs(sample));
    EXPECT_NEAR(peak, 0.5, 0.05);
  }
}

TEST(AudioDecode, RefusesWhatIsNotAudio) {
  for (const Bytes& bytes : {Bytes{}, bytes_of("{\"not\": \"audio\"}"), Bytes(5000, 0x55)}) {
    const auto audio = decode_audio(bytes, PLENTY);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error, "The file is not WAV, Ogg Vorbis, MP3 or FLAC audio.");
  }
  // Audio, but in a format packs do not use.
  const auto aiff = decode_audio(encode(tone_wav({440}, 100, 44100, 1), "aiff"), PLENTY);
  EXPECT_EQ(aiff.error, "The file is not WAV, Ogg Vorbis, MP3 or FLAC audio.");
}

// An MP3 has no length of its own to be cut short of: it stays out.
TEST(AudioDecode, RefusesAFileCutShort) {
  const Bytes wav = tone_wav({440, 660}, 500, 44100, 1);
  for (const char* format : {"wav", "ogg", "flac"}) {
    for (const double part : {0.6, 0.02}) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(part));
      const Bytes whole = encode(wav, format);
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * part));
      const auto audio = decode_audio(cut, PLENTY);
      ASSERT_FALSE(audio);
      EXPECT_EQ(audio.error, "The file is cut short or damaged.");
    }
  }
}

TEST(AudioDecode, RefusesMoreSamplesThanAllowed) {
  const Bytes wav = tone_wav({440}, 1000, 48000, 2);
  EXPECT_TRUE(decode_audio(wav, 96000));
  for (const char* format : {"wav", "ogg"}) {
    const auto audio = decode_audio(encode(wav, format), 95999);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error, "The file holds more audio than a pack may.");
  }
}

}  // namespace
