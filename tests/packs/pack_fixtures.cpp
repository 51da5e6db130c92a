/*
 * Builds sound packs for tests as bytes in memory and measures a slice's pitch. Audio starts as a
 * 16-bit WAV from tone_wav, and encode passes it through temporary files and the sox command for
 * other formats. Named byte vectors then go into make_zip, into pack_files or onto disk through
 * write_files. WAV and zip headers are written field by field with put16 and put32, so the order
 * of those calls is the file format itself.
 */
#include "packs/pack_fixtures.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_folder.h"

namespace {

// Low byte first, as RIFF and zip both need; bits above 16 are dropped.
void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes raw_deflate(const Bytes& bytes) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, which is
  // what zip method 8 holds.
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  Bytes out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytes::value_type*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes tone_wav(const std::vector<double>& frequencies, double ms, std::uint32_t rate, std::uint32_t channels) {
  // 500 ms at 44100 gives 22050 frames for each tone; in stereo that is 88200 bytes of data. If
  // this rounds to 0, the sample loop does not run and so does not divide by it.
  const auto frames_each = static_cast<std::size_t>(std::llround(ms * rate / 1000.0));
  const std::size_t frames = frames_each * frequencies.size();
  const auto data_size = static_cast<std::uint32_t>(frames * channels * 2);
  Bytes out = bytes_of("RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data chunk's header make 36.
  put32(out, 36 + data_size);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * 2);
  put16(out, channels * 2);
  put16(out, 16);
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  put32(out, data_size);
  for (std::size_t f = 0; f < frames; ++f) {
    const double frequency = frequencies[f / frames_each];
    const double value = 0.5 * std::sin(2 * 3.14159265358979 * frequency * double(f) / rate);
    const auto sample = static_cast<std::int16_t>(std::lrint(value * 32767));
    for (std::uint32_t c = 0; c < channels; ++c) put16(out, static_cast<std::uint16_t>(sample));
  }
  return out;
}

Bytes encode(const Bytes& wav, const std::string& format) {
  if (format == "wav") return wav;
  TempFolder folder;
  const auto in = folder.path / "in.wav";
  const auto out = folder.path / ("out." + format);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before sox opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  const std::string command = "sox -q '" + in.string() + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sox could not write " + format);
  return read_bytes(out);
}

Bytes make_zip(const std::vector<ZipEntry>& entries) {
  Bytes out, directory;
  for (const ZipEntry& given : entries) {
    ZipEntry made;
    // Entries of zeros get their bytes only here, one entry at a time, so a test can list hundreds
    // of MiB without holding them all at once.
    if (given.zeros) {
      made = given;
      made.bytes.assign(given.zeros, 0);
    }
    const ZipEntry& entry = given.zeros ? made : given;
    const auto crc = static_cast<std::uint32_t>(crc32(0, entry.bytes.data(), static_cast<uInt>(entry.bytes.size())));
    const Bytes stored = entry.deflate ? raw_deflate(entry.bytes) : entry.bytes;
    // Only this size can lie; the CRC and the stored size come from the real bytes.
    const auto size = static_cast<std::uint32_t>(entry.claimed_size.value_or(entry.bytes.size()));
    // Taken before the local header is appended, since the directory must point at that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = entry.deflate ? 8 : 0;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), stored.begin(), stored.end());

    put32(directory, 0x02014b50);
    put16(directory, (3 << 8) | 20);  // made on Unix
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(stored.size()));
    put32(directory, size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    // The high 16 bits carry the Unix mode: a symbolic link or a regular file.
    put32(directory, (entry.link ? 0120777u : 0100644u) << 16);
    put32(directory, offset);
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
  put16(out, static_cast<std::uint32_t>(entries.size() & 0xFFFF));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

PackFiles pack_files(const std::vector<std::pair<std::string, Bytes>>& files) {
  PackFiles pack;
  pack.source_name = "fixture";
  for (const auto& [name, bytes] : files) {
    pack.total_bytes += bytes.size();
    pack.files[name] = bytes;
  }
  return pack;
}

void write_files(const std::filesystem::path& folder, const std::vector<std::pair<std::string, Bytes>>& files) {
  for (const auto& [name, bytes] : files) {
    const auto path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
}

double slice_frequency(const Pack& pack, const PackSlice& slice) {
  const std::vector<std::int16_t>& clip = pack.clips.at(slice.clip);
  // The outer quarters are left out to keep clear of the slice's edges. A sine changes sign twice
  // in each period: 22050 frames of 440 Hz at 44100 leave 11025 frames, or 0.25 s, with about 220
  // crossings, and 220 / 2 / 0.25 is 440.
  const std::size_t first = slice.begin + slice.frames / 4;
  const std::size_t last = slice.begin + slice.frames * 3 / 4;
  std::size_t crossings = 0;
  for (std::size_t f = first + 1; f < last; ++f) {
    const std::int16_t a = clip.at((f - 1) * pack.channels);
    const std::int16_t b = clip.at(f * pack.channels);
    if ((a < 0) != (b < 0)) ++crossings;
  }
  return crossings / 2.0 / (double(last - first) / pack.rate);
}
