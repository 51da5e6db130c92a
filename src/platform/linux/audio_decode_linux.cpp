// libsndfile reading from memory through its virtual I/O (Debian's 1.2
// decodes MP3 through mpg123 as well as WAV, Ogg Vorbis and FLAC).

#include "platform/audio_decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t memory_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = size;
  const sf_count_t target = base + offset;
  if (target < 0) return -1;
  file->position = target;  // past the end is allowed; reads there give nothing
  return target;
}

sf_count_t memory_read(void* destination, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  if (count <= 0 || file->position >= size) return 0;
  const sf_count_t taken = std::min(count, size - file->position);
  std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(taken));
  file->position += taken;
  return taken;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

const std::string NOT_AUDIO = "The file is not WAV, Ogg Vorbis, MP3 or FLAC audio.";
const std::string CUT_SHORT = "The file is cut short or damaged.";
const std::string TOO_LONG = "The file holds more audio than a pack may.";

bool is_pack_format(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_MPEG: return true;
    case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
    default: return false;
  }
}

// libsndfile shortens the frame count of a WAV whose data ends early to what
// is there, and says so only in its log.
bool log_says_truncated(SNDFILE* file) {
  char log[4096] = {};
  sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
  const std::string_view text(log);
  return text.find("truncated") != std::string_view::npos || text.find("should be") != std::string_view::npos;
}

// The first bytes of the four formats: a file that starts like one but does
// not open has lost its end or been damaged.
bool looks_like_audio(std::span<const std::uint8_t> bytes) {
  const auto starts = [&](std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  };
  const bool mpeg_frame = bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
  return starts("RIFF") || starts("RF64") || starts("OggS") || starts("fLaC") || starts("ID3") || mpeg_frame;
}

struct CloseSoundFile {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

Result<DecodedAudio> decode_audio(std::span<const std::uint8_t> bytes, std::size_t max_samples) {
  using Decoded = Result<DecodedAudio>;
  MemoryFile memory{bytes};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, CloseSoundFile> file(sf_open_virtual(&io, SFM_READ, &info, &memory));
  if (!file) return Decoded::fail(looks_like_audio(bytes) ? CUT_SHORT : NOT_AUDIO);
  if (!is_pack_format(info.format) || info.channels <= 0 || info.channels > 8 || info.samplerate < 1000 ||
      info.samplerate > 384000)
    return Decoded::fail(NOT_AUDIO);
  if (info.frames <= 0) return Decoded::fail(CUT_SHORT);
  const auto channels = static_cast<std::size_t>(info.channels);
  // The count is exact for WAV and FLAC, an estimate for MP3 and Vorbis:
  // refuse early only when even the estimate is far over.
  if (static_cast<std::uint64_t>(info.frames) / 2 > max_samples / channels) return Decoded::fail(TOO_LONG);

  DecodedAudio audio;
  audio.rate = static_cast<std::uint32_t>(info.samplerate);
  audio.channels = static_cast<std::uint32_t>(info.channels);
  constexpr sf_count_t CHUNK_FRAMES = 16384;
  audio.samples.reserve(std::min<std::size_t>(static_cast<std::size_t>(info.frames) * channels, max_samples));
  for (;;) {
    const std::size_t at = audio.samples.size();
    audio.samples.resize(at + CHUNK_FRAMES * channels);
    const sf_count_t read = sf_readf_float(file.get(), audio.samples.data() + at, CHUNK_FRAMES);
    audio.samples.resize(at + static_cast<std::size_t>(std::max<sf_count_t>(read, 0)) * channels);
    if (audio.samples.size() > max_samples) return Decoded::fail(TOO_LONG);
    if (read <= 0) break;
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR || audio.samples.empty() || log_says_truncated(file.get()))
    return Decoded::fail(CUT_SHORT);
  // Every format knows its length before decoding: WAV and FLAC from their
  // headers, Vorbis from its last page, MP3 from its Xing header or its size
  // (an estimate, give or take the encoder's delay and padding).
  const bool mpeg = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
  const std::size_t slack = mpeg ? 2 * 1152 : 0;
  if (audio.samples.size() / channels + slack < static_cast<std::size_t>(info.frames)) return Decoded::fail(CUT_SHORT);
  // Decoders give a little past full scale now and then; the conversion clips.
  return Decoded::ok(std::move(audio));
}
