#pragma once
// Sound packs made by the tests: tones in WAV bytes, encoded into the other
// formats by sox, zips written entry by entry (sizes that lie included), and
// a tone's pitch measured back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packs/pack.h"
#include "packs/pack_files.h"

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);

// 16-bit PCM WAV: each frequency for `ms` milliseconds in turn, the same in every channel.
Bytes tone_wav(const std::vector<double>& frequencies, double ms, std::uint32_t rate, std::uint32_t channels);

// The WAV re-encoded by sox: "wav", "ogg", "mp3" or "flac".
Bytes encode(const Bytes& wav, const std::string& format);

struct ZipEntry {
  std::string name;
  Bytes bytes;
  bool deflate = true;
  std::optional<std::uint64_t> claimed_size;  // written as the uncompressed size instead of the true one
  bool link = false;                          // a Unix symbolic link whose target is `bytes`
  std::size_t zeros = 0;                      // instead of `bytes`: this many zero bytes, made when written
};
Bytes make_zip(const std::vector<ZipEntry>& entries);

// The files as a pack's files, without any reader's checks.
PackFiles pack_files(const std::vector<std::pair<std::string, Bytes>>& files);

// Writes the files into a folder.
void write_files(const std::filesystem::path& folder, const std::vector<std::pair<std::string, Bytes>>& files);

// The pitch of the middle half of a slice, in Hz, from its zero crossings.
double slice_frequency(const Pack& pack, const PackSlice& slice);
