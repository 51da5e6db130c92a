// Audio files from memory on Windows: Media Foundation's Source Reader for
// WAV, MP3 and FLAC (the system's own decoders), stb_vorbis for Ogg Vorbis,
// which Windows has no decoder for. The kind is told from the file's first
// bytes, so that no other format Media Foundation happens to read (AAC, WMA)
// gets through.

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/audio_decode.h"
#include "platform/windows/com_ref.h"

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

// mingw-w64's mfidl.h leaves this out; its mfplat import library has it.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byte_stream);

namespace {

// Each refusal is about "The file", which the caller names.
constexpr const char* NOT_AUDIO = "The file is not WAV, Ogg Vorbis, MP3 or FLAC audio.";
constexpr const char* CUT_SHORT = "The file is cut short or damaged.";
constexpr const char* TOO_LONG = "The file holds more audio than a pack may.";
constexpr const char* CANNOT_DECODE = "The file is damaged, or of a kind this Windows cannot decode.";

enum class AudioKind { none, wav, vorbis, mp3, flac };

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

std::uint32_t little_endian_32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// An ID3v2 tag may come before MP3 frames and, from some taggers, before FLAC.
std::size_t id3_tag_size(std::span<const std::uint8_t> bytes) {
  if (!starts_with(bytes, 0, "ID3") || bytes.size() < 10) return 0;
  const std::size_t body = (static_cast<std::size_t>(bytes[6] & 0x7F) << 21) |
                           (static_cast<std::size_t>(bytes[7] & 0x7F) << 14) |
                           (static_cast<std::size_t>(bytes[8] & 0x7F) << 7) | (bytes[9] & 0x7F);
  const bool footer = (bytes[5] & 0x10) != 0;
  return 10 + body + (footer ? 10 : 0);
}

AudioKind kind_of(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WAVE")) return AudioKind::wav;
  if (starts_with(bytes, 0, "OggS")) return AudioKind::vorbis;
  const std::size_t tag = id3_tag_size(bytes);
  if (starts_with(bytes, tag, "fLaC")) return AudioKind::flac;
  if (tag > 0) return AudioKind::mp3;
  // An MPEG audio frame header of layer III.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && ((bytes[1] >> 1) & 0x3) == 0x1) {
    return AudioKind::mp3;
  }
  return AudioKind::none;
}

// A WAV file whose sound data is shorter than its header says was cut short;
// Media Foundation would quietly play what is there.
bool wav_cut_short(std::span<const std::uint8_t> bytes) {
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = little_endian_32(bytes.data() + at + 4);
    const std::size_t left = bytes.size() - at - 8;
    if (starts_with(bytes, at, "data")) {
      // Writers that stream (to a pipe) leave the size 0 or all ones.
      return size != 0 && size != 0xFFFFFFFF && size > left;
    }
    if (size > left) return true;
    at += 8 + size + (size & 1);
  }
  return true;
}

// MP3 has no length of its own in most files (CBR without a Xing header):
// what tells a cut-short file is a last frame whose header promises more
// bytes than are left. Junk or a tag after the frames ends the walk with no
// verdict; the decoder then reads what it can.
bool mp3_cut_short(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint32_t mpeg1_kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static constexpr std::uint32_t mpeg2_kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static constexpr std::uint32_t mpeg1_rates[4] = {44100, 48000, 32000, 0};
  std::size_t at = id3_tag_size(bytes);
  bool framed = false;
  while (at + 4 <= bytes.size()) {
    const std::uint8_t* h = bytes.data() + at;
    const std::uint32_t version = (h[1] >> 3) & 0x3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const bool layer3 = ((h[1] >> 1) & 0x3) == 0x1;
    const std::uint32_t kbps = (version == 3 ? mpeg1_kbps : mpeg2_kbps)[h[2] >> 4];
    const std::uint32_t base_rate = mpeg1_rates[(h[2] >> 2) & 0x3];
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || !layer3 || kbps == 0 || base_rate == 0) break;
    const std::uint32_t rate = version == 3 ? base_rate : version == 2 ? base_rate / 2 : base_rate / 4;
    const std::size_t length = (version == 3 ? 144000 : 72000) * kbps / rate + ((h[2] >> 1) & 0x1);
    if (length > bytes.size() - at) return framed;
    framed = true;
    at += length;
  }
  return false;
}

Result<DecodedAudio> decode_vorbis(std::span<const std::uint8_t> bytes, std::size_t max_samples) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return Result<DecodedAudio>::fail(TOO_LONG);
  int error = 0;
  stb_vorbis* vorbis = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
  if (vorbis == nullptr) {
    // A first page of no Vorbis header: Opus or another codec in Ogg.
    const bool other_codec = error == VORBIS_invalid_first_page || error == VORBIS_ogg_skeleton_not_supported;
    return Result<DecodedAudio>::fail(other_codec ? NOT_AUDIO : CUT_SHORT);
  }
  struct Closer {
    stb_vorbis* vorbis;
    ~Closer() { stb_vorbis_close(vorbis); }
  } closer{vorbis};

  const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
  // The last page's position: none is found when the file ends inside a page.
  const std::size_t frames = stb_vorbis_stream_length_in_samples(vorbis);
  if (frames == 0 && stb_vorbis_get_error(vorbis) != VORBIS__no_error) return Result<DecodedAudio>::fail(CUT_SHORT);
  if (info.channels <= 0 || info.sample_rate == 0) return Result<DecodedAudio>::fail(NOT_AUDIO);
  const auto channels = static_cast<std::size_t>(info.channels);
  if (frames > max_samples / channels) return Result<DecodedAudio>::fail(TOO_LONG);

  DecodedAudio audio;
  audio.rate = info.sample_rate;
  audio.channels = static_cast<std::uint32_t>(channels);
  // Grown as it decodes: the length is only the last page's word, and a
  // small damaged file may claim a long one.
  std::vector<float> chunk(std::size_t{16384} * channels);
  std::size_t done = 0;
  while (done < frames) {
    const std::size_t room = std::min(frames - done, std::size_t{16384}) * channels;
    const int got =
        stb_vorbis_get_samples_float_interleaved(vorbis, info.channels, chunk.data(), static_cast<int>(room));
    if (got <= 0) break;
    audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    done += static_cast<std::size_t>(got);
  }
  if (done == 0 || done < frames) return Result<DecodedAudio>::fail(CUT_SHORT);
  return Result<DecodedAudio>::ok(std::move(audio));
}

// COM and Media Foundation for the calling thread, for one decode.
struct MediaFoundationScope {
  bool com = false;
  bool started = false;

  MediaFoundationScope() {
    // A thread already in a single-threaded apartment keeps it.
    com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE));
  }
  ~MediaFoundationScope() {
    if (started) MFShutdown();
    if (com) CoUninitialize();
  }
};

struct PcmLayout {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  bool is_float = false;
};

PcmLayout layout_of(IMFMediaType* type) {
  PcmLayout layout;
  GUID subtype{};
  type->GetGUID(MF_MT_SUBTYPE, &subtype);
  layout.is_float = IsEqualGUID(subtype, MFAudioFormat_Float) != 0;
  UINT32 value = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value))) layout.rate = value;
  if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value))) layout.channels = value;
  if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &value))) layout.bits = value;
  if (!layout.is_float && !IsEqualGUID(subtype, MFAudioFormat_PCM)) layout.bits = 0;
  return layout;
}

bool readable(const PcmLayout& layout) {
  if (layout.rate == 0 || layout.channels == 0) return false;
  if (layout.is_float) return layout.bits == 32 || layout.bits == 64;
  return layout.bits == 8 || layout.bits == 16 || layout.bits == 24 || layout.bits == 32;
}

void append_samples(const PcmLayout& layout, const std::uint8_t* data, std::size_t count, std::vector<float>& out) {
  const std::size_t width = layout.bits / 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data + i * width;
    float value = 0;
    if (layout.is_float && width == 4) {
      std::memcpy(&value, p, 4);
    } else if (layout.is_float) {
      double wide = 0;
      std::memcpy(&wide, p, 8);
      value = static_cast<float>(wide);
    } else if (width == 1) {
      value = (static_cast<int>(p[0]) - 128) / 128.0f;
    } else if (width == 2) {
      value = static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0f;
    } else if (width == 3) {
      const std::int32_t v =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                    static_cast<std::uint32_t>(p[2]) << 24);
      value = static_cast<float>(v >> 8) / 8388608.0f;
    } else {
      value = static_cast<float>(static_cast<std::int32_t>(little_endian_32(p))) / 2147483648.0f;
    }
    out.push_back(value);
  }
}

const wchar_t* content_type_of(AudioKind kind) {
  switch (kind) {
    case AudioKind::wav: return L"audio/wav";
    case AudioKind::mp3: return L"audio/mpeg";
    case AudioKind::flac: return L"audio/flac";
    default: return L"";
  }
}

const wchar_t* file_name_of(AudioKind kind) {
  switch (kind) {
    case AudioKind::wav: return L"sound.wav";
    case AudioKind::mp3: return L"sound.mp3";
    case AudioKind::flac: return L"sound.flac";
    default: return L"sound";
  }
}

// The source reader over a copy of the bytes, with the first audio stream
// put out as float (or PCM where a decoder offers no float).
Result<ComRef<IMFSourceReader>> open_reader(std::span<const std::uint8_t> bytes, AudioKind kind) {
  using Out = Result<ComRef<IMFSourceReader>>;
  if (bytes.size() > UINT_MAX) return Out::fail(CANNOT_DECODE);
  ComRef<IStream> memory(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  if (!memory) return Out::fail("The file cannot be decoded: not enough memory.");
  ComRef<IMFByteStream> stream;
  if (FAILED(MFCreateMFByteStreamOnStream(memory.get(), stream.put()))) return Out::fail(CANNOT_DECODE);
  ComRef<IMFAttributes> stream_attributes;
  if (SUCCEEDED(stream->QueryInterface(IID_IMFAttributes, stream_attributes.put_void()))) {
    stream_attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, content_type_of(kind));
  }

  // The resolver picks the byte stream handler by the name's extension and the content type.
  ComRef<IMFSourceResolver> resolver;
  if (FAILED(MFCreateSourceResolver(resolver.put()))) return Out::fail(CANNOT_DECODE);
  MF_OBJECT_TYPE object_type = MF_OBJECT_INVALID;
  ComRef<IUnknown> source_object;
  if (FAILED(resolver->CreateObjectFromByteStream(stream.get(), file_name_of(kind), MF_RESOLUTION_MEDIASOURCE, nullptr,
                                                  &object_type, source_object.put()))) {
    return Out::fail(CANNOT_DECODE);
  }
  ComRef<IMFMediaSource> source;
  if (FAILED(source_object->QueryInterface(IID_IMFMediaSource, source.put_void()))) return Out::fail(CANNOT_DECODE);
  ComRef<IMFSourceReader> reader;
  if (FAILED(MFCreateSourceReaderFromMediaSource(source.get(), nullptr, reader.put()))) {
    source->Shutdown();
    return Out::fail(CANNOT_DECODE);
  }

  const auto audio_stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
  reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  if (FAILED(reader->SetStreamSelection(audio_stream, TRUE))) return Out::fail(CANNOT_DECODE);
  bool typed = false;
  for (const GUID& subtype : {MFAudioFormat_Float, MFAudioFormat_PCM}) {
    ComRef<IMFMediaType> wanted;
    if (FAILED(MFCreateMediaType(wanted.put()))) break;
    wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    wanted->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(reader->SetCurrentMediaType(audio_stream, nullptr, wanted.get()))) {
      typed = true;
      break;
    }
  }
  if (!typed) {
    // Uncompressed audio in a form neither partial type matched: as it is
    // (the caller reads any PCM or float layout).
    ComRef<IMFMediaType> native;
    if (FAILED(reader->GetNativeMediaType(audio_stream, 0, native.put())) ||
        FAILED(reader->SetCurrentMediaType(audio_stream, nullptr, native.get()))) {
      return Out::fail(CANNOT_DECODE);
    }
  }
  return Out::ok(std::move(reader));
}

Result<DecodedAudio> decode_media_foundation(std::span<const std::uint8_t> bytes, AudioKind kind,
                                             std::size_t max_samples) {
  using Out = Result<DecodedAudio>;
  if ((kind == AudioKind::wav && wav_cut_short(bytes)) || (kind == AudioKind::mp3 && mp3_cut_short(bytes))) {
    return Out::fail(CUT_SHORT);
  }

  MediaFoundationScope scope;
  if (!scope.started)
    return Out::fail(
        "The file cannot be decoded: this Windows has no Media Foundation (an N edition without its Media Feature "
        "Pack).");
  auto opened = open_reader(bytes, kind);
  if (!opened) return Out::fail(opened.error);
  IMFSourceReader* reader = opened->get();
  const auto audio_stream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

  ComRef<IMFMediaType> current;
  if (FAILED(reader->GetCurrentMediaType(audio_stream, current.put()))) return Out::fail(CANNOT_DECODE);
  const PcmLayout layout = layout_of(current.get());
  if (!readable(layout)) return Out::fail(CANNOT_DECODE);

  // FLAC's header gives its exact length (100 ns units here); MP3's is an
  // estimate from the file's size and WAV's was checked above.
  std::size_t promised_frames = 0;
  PROPVARIANT duration;
  PropVariantInit(&duration);
  if (kind == AudioKind::flac &&
      SUCCEEDED(reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                 &duration)) &&
      duration.vt == VT_UI8) {
    promised_frames = static_cast<std::size_t>(duration.uhVal.QuadPart * layout.rate / 10'000'000ull);
  }
  PropVariantClear(&duration);

  DecodedAudio audio;
  audio.rate = layout.rate;
  audio.channels = layout.channels;
  // As much as the header promises, within what the file's size makes likely.
  audio.samples.reserve(std::min({promised_frames * layout.channels, max_samples, bytes.size() * 4}));
  const std::size_t width = layout.bits / 8;
  for (;;) {
    DWORD flags = 0;
    ComRef<IMFSample> sample;
    if (FAILED(reader->ReadSample(audio_stream, 0, nullptr, &flags, nullptr, sample.put())) ||
        (flags & MF_SOURCE_READERF_ERROR) != 0) {
      return Out::fail(CANNOT_DECODE);
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      ComRef<IMFMediaType> changed;
      if (FAILED(reader->GetCurrentMediaType(audio_stream, changed.put()))) return Out::fail(CANNOT_DECODE);
      const PcmLayout now = layout_of(changed.get());
      if (now.rate != layout.rate || now.channels != layout.channels || now.bits != layout.bits ||
          now.is_float != layout.is_float) {
        return Out::fail("The file changes its sample rate or channel count midway.");
      }
    }
    if (sample) {
      ComRef<IMFMediaBuffer> buffer;
      if (FAILED(sample->ConvertToContiguousBuffer(buffer.put()))) return Out::fail(CANNOT_DECODE);
      BYTE* data = nullptr;
      DWORD length = 0;
      if (FAILED(buffer->Lock(&data, nullptr, &length))) return Out::fail(CANNOT_DECODE);
      const std::size_t count = length / width;
      const bool fits = count <= max_samples - audio.samples.size();
      if (fits) append_samples(layout, data, count, audio.samples);
      buffer->Unlock();
      if (!fits) return Out::fail(TOO_LONG);
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) break;
  }
  // Whole frames only.
  audio.samples.resize(audio.samples.size() - audio.samples.size() % layout.channels);
  const std::size_t frames = audio.samples.size() / layout.channels;
  if (frames == 0) return Out::fail(CUT_SHORT);
  // A millisecond's slack for the rounding of the duration.
  if (frames + layout.rate / 1000 < promised_frames) return Out::fail(CUT_SHORT);
  return Out::ok(std::move(audio));
}

}  // namespace

Result<DecodedAudio> decode_audio(std::span<const std::uint8_t> bytes, std::size_t max_samples) {
  const AudioKind kind = kind_of(bytes);
  switch (kind) {
    case AudioKind::none: return Result<DecodedAudio>::fail(NOT_AUDIO);
    case AudioKind::vorbis: return decode_vorbis(bytes, max_samples);
    default: return decode_media_foundation(bytes, kind, max_samples);
  }
}
