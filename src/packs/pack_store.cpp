/*
 * Saves sound packs as a JSON manifest beside numbered WAV clips, and lists, loads and removes
 * them. Storing builds the pack in a dot-named folder and gives it its id by a rename; removal
 * renames to a dot name first. Such names fail is_pack_id, so listing and counting pass over
 * half-made and half-deleted folders. Listing reads manifests alone, while loading also reads the
 * clips and checks the slices against their lengths. The helpers that pick values out of the JSON
 * throw on a bad one; list_packs then omits the pack and load_pack returns a failure.
 */
#include "packs/pack_store.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/files.h"
#include "sounds/user_sounds.h"

namespace {

using json = nlohmann::json;

constexpr int FILE_VERSION = 1;
constexpr std::size_t MANIFEST_LIMIT = 1 << 20;
constexpr std::size_t WAV_HEADER = 44;
constexpr std::string_view MANIFEST = "pack.json";

// The name follows from the clip's index alone: clip 3 is clip-3.wav. load_pack insists on the
// same match, so changing the pattern makes stored packs unreadable.
std::string clip_file(std::size_t index) { return "clip-" + std::to_string(index) + ".wav"; }

// Lowest byte first on any machine, as RIFF requires: 44100 (0xAC44) becomes 44 AC 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}
std::uint32_t get_u32(const unsigned char* at) {
  // Each byte is widened to unsigned before its shift; as a plain int, a high byte shifted by 24
  // would reach the sign bit.
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}
std::uint16_t get_u16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// The canonical 44-byte header of 16-bit PCM.
std::string wav_header(std::uint32_t channels, std::uint32_t rate, std::size_t samples) {
  // `samples` counts values across all channels, not frames, at two bytes each.
  const auto data_bytes = static_cast<std::uint32_t>(samples * 2);
  std::string out = "RIFF";
  // The RIFF size leaves out its own field and the tag before it, so 36 of the 44 header bytes
  // count: 1000 samples give 2000 data bytes and 2036 here.
  put_u32(out, 36 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 16);
  put_u16(out, 1);
  put_u16(out, static_cast<std::uint16_t>(channels));
  put_u32(out, rate);
  // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
  put_u32(out, rate * channels * 2);
  put_u16(out, static_cast<std::uint16_t>(channels * 2));
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  return out;
}

Status write_clip(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, std::uint32_t channels,
                  std::uint32_t rate) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string header = wav_header(channels, rate, samples.size());
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  for (const std::int16_t sample : samples) {
    // Going through the unsigned type keeps the sign out of the shift: -2 becomes 0xFFFE and is
    // written as FE FF.
    const auto value = static_cast<std::uint16_t>(sample);
    const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
  }
  // A stream that failed to open or write stays failed, so one test at the end covers every step.
  // Flushing first brings out errors that buffered bytes would still hide.
  out.flush();
  if (!out) return Status::fail("cannot write " + path.filename().string());
  return success();
}

Result<std::vector<std::int16_t>> read_clip(const std::filesystem::path& path, std::uint32_t channels,
                                            std::uint32_t rate) {
  using Read = Result<std::vector<std::int16_t>>;
  std::ifstream in(path, std::ios::binary);
  unsigned char header[WAV_HEADER];
  if (!in.read(reinterpret_cast<char*>(header), WAV_HEADER))
    return Read::fail(path.filename().string() + " is cut short");
  // Built for zero samples because only bytes 4 to 7 and 40 to 43 depend on the count. The rest
  // holds the rate and channel count, so a clip that disagrees with its manifest is refused.
  const std::string expected = wav_header(channels, rate, 0);
  // Everything but the two sizes must be exactly as written.
  const bool same =
      std::memcmp(header, expected.data(), 4) == 0 && std::memcmp(header + 8, expected.data() + 8, 32) == 0;
  const std::uint32_t data_bytes = get_u32(header + 40);
  // The two sizes must agree with each other and the data must end on a whole frame: in stereo
  // 4000 bytes pass and 4002 do not. `channels` must not be zero here; info_of has limited it to 1
  // or 2.
  if (!same || get_u32(header + 4) != 36 + data_bytes || data_bytes % (2 * channels) != 0 || get_u16(header + 20) != 1)
    return Read::fail(path.filename().string() + " is not a clip of this pack");
  std::vector<std::int16_t> samples(data_bytes / 2);
  std::vector<unsigned char> bytes(data_bytes);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return Read::fail(path.filename().string() + " is cut short");
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(get_u16(&bytes[2 * i]));
  return Read::ok(std::move(samples));
}

// A missing slice is written as null. The order clip, begin, frames is the one read_slice expects.
json slice_json(const std::optional<PackSlice>& slice) {
  if (!slice) return nullptr;
  return json::array({slice->clip, slice->begin, slice->frames});
}

json key_json(const PackKey& key) {
  return json{{"press", slice_json(key.press)}, {"release", slice_json(key.release)}};
}

std::string manifest_text(const Pack& pack) {
  json keys = json::object();
  // JSON object keys are text, so the key number is written in decimal and load_pack parses it
  // back.
  for (const auto& [word, key] : pack.keys) keys[std::to_string(word)] = key_json(key);
  json clips = json::array();
  for (std::size_t i = 0; i < pack.clips.size(); ++i) clips.push_back(clip_file(i));
  return json{{"version", FILE_VERSION}, {"id", pack.id},  {"name", pack.name}, {"channels", pack.channels},
              {"rate", pack.rate},       {"clips", clips}, {"keys", keys},      {"fallback", key_json(pack.fallback)},
              {"notes", pack.notes}}
      .dump();
}

// Accepts only a non-negative JSON integer; a fraction, a negative number or text throws. The
// range is tested at 64 bits before narrowing, so 4294967296 is refused instead of wrapping to 0.
std::uint32_t whole(const json& value, std::uint32_t low, std::uint32_t high) {
  if (!value.is_number_unsigned()) throw std::runtime_error("a number is missing");
  const auto number = value.get<std::uint64_t>();
  if (number < low || number > high) throw std::runtime_error("a number is out of range");
  return static_cast<std::uint32_t>(number);
}

// A slice must lie within its clip: the mixer reads it without checking again.
std::optional<PackSlice> read_slice(const json& value, const std::vector<std::size_t>& clip_frames) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_array() || value.size() != 3) throw std::runtime_error("a slice is not three numbers");
  PackSlice slice{whole(value[0], 0, UINT32_MAX), whole(value[1], 0, UINT32_MAX), whole(value[2], 1, UINT32_MAX)};
  // The clip index is tested before it is used to look up a length. In a clip of 1000 frames,
  // begin 900 with 100 frames just fits and 101 frames is refused.
  if (slice.clip >= clip_frames.size() || std::size_t{slice.begin} + slice.frames > clip_frames[slice.clip])
    throw std::runtime_error("a slice lies outside its clip");
  return slice;
}

PackKey read_key(const json& value, const std::vector<std::size_t>& clip_frames) {
  if (!value.is_object()) throw std::runtime_error("a key is not an object");
  // An absent press or release counts as null, which means no slice.
  return PackKey{read_slice(value.value("press", json()), clip_frames),
                 read_slice(value.value("release", json()), clip_frames)};
}

Result<json> read_manifest(const std::filesystem::path& folder) {
  const Result<std::string> text = read_small_file(folder / MANIFEST, MANIFEST_LIMIT);
  if (!text) return Result<json>::fail(text.error);
  // With exceptions turned off, malformed text yields a discarded value, which the is_object test
  // below rejects.
  json value = json::parse(*text, nullptr, false);
  if (!value.is_object() || value.value("version", 0) != FILE_VERSION)
    return Result<json>::fail(std::string(MANIFEST) + " is not a pack's");
  return Result<json>::ok(std::move(value));
}

// Throws when a field is missing or of the wrong type, so callers need a try block around it.
PackInfo info_of(const json& manifest) {
  PackInfo info;
  info.id = manifest.at("id").get<std::string>();
  info.name = manifest.at("name").get<std::string>();
  info.channels = whole(manifest.at("channels"), 1, 2);
  info.keys = manifest.at("keys").size();
  return info;
}

std::string fresh_suffix() {
  std::random_device device;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(device()) + "-" + std::to_string(now & 0xffffff);
}

// A folder that cannot be opened, or does not exist yet, gives an empty list. Sorting matters
// because directory order is unspecified, and rescan_packs would otherwise see changes where there
// are none.
std::vector<std::string> pack_folders(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (is_pack_id(name) && it->is_directory(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::filesystem::path packs_folder(const std::filesystem::path& data_folder) { return data_folder / "packs"; }

// Also keeps paths inside the packs folder: the permitted characters include no dot or separator.
// "pack-rain-2" passes, while "pack-", "pack--x" and "pack-x-" fail.
bool is_pack_id(std::string_view id) {
  if (!id.starts_with(PACK_ID_PREFIX)) return false;
  const std::string_view rest = id.substr(PACK_ID_PREFIX.size());
  if (rest.empty() || rest.size() > 48 || rest.front() == '-' || rest.back() == '-') return false;
  return std::all_of(rest.begin(), rest.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

PackInfo pack_info(const Pack& pack) { return PackInfo{pack.id, pack.name, pack.keys.size(), pack.channels}; }

json pack_info_json(const PackInfo& info) {
  return json{{"id", info.id}, {"name", info.name}, {"keys", info.keys}, {"channels", info.channels}};
}

json pack_infos_json(const std::vector<PackInfo>& packs) {
  json list = json::array();
  for (const PackInfo& info : packs) list.push_back(pack_info_json(info));
  return list;
}

std::string packs_full_text() {
  return "You have " + std::to_string(PACK_LIMIT) + " sound packs, the most Plinkmoor keeps. Remove one to make room.";
}

Result<PackInfo> store_pack(const std::filesystem::path& folder, Pack pack) {
  using Stored = Result<PackInfo>;
  // Counts every folder with a valid pack name, including those list_packs leaves out because
  // their manifest does not read.
  if (pack_folders(folder).size() >= PACK_LIMIT) return Stored::fail(packs_full_text());
  if (const Status made = create_folders(folder); !made) return Stored::fail(made.error);
  const std::filesystem::path partial = folder / (".partial-" + fresh_suffix());
  std::error_code error;
  const auto clean = [&] { std::filesystem::remove_all(partial, error); };
  // create_directory answers false for a folder already there, so two writers cannot share one
  // partial folder.
  if (!std::filesystem::create_directory(partial, error) || error)
    return Stored::fail("Cannot make a folder for the pack: " + error.message() + ".");
  for (std::size_t i = 0; i < pack.clips.size(); ++i) {
    if (const Status written = write_clip(partial / clip_file(i), pack.clips[i], pack.channels, pack.rate); !written) {
      clean();
      return Stored::fail("Cannot save the pack: " + written.error + ".");
    }
  }
  std::string slug = name_slug(pack.name);
  // An empty slug would leave the bare prefix, which is_pack_id refuses; the id becomes
  // "pack-pack" instead.
  if (slug.empty()) slug = "pack";
  const std::string stem = std::string(PACK_ID_PREFIX) + slug;
  // The name is taken only by renaming the whole folder onto it; a pack
  // stored meanwhile by another process makes this one take the next.
  for (int n = 1; n < 1000; ++n) {
    pack.id = n == 1 ? stem : stem + "-" + std::to_string(n);
    const std::filesystem::path target = folder / pack.id;
    if (std::filesystem::exists(target, error)) continue;
    // Written inside the loop because the manifest holds the id, which must equal the final folder
    // name for the pack to be listed or loaded.
    if (const Status written = write_new_file(partial / MANIFEST, manifest_text(pack)); !written) {
      clean();
      return Stored::fail("Cannot save the pack: " + written.error + ".");
    }
    std::filesystem::rename(partial, target, error);
    if (!error) return Stored::ok(pack_info(pack));
    // The next round writes a manifest with another id, and write_new_file refuses a path that
    // already exists.
    std::filesystem::remove(partial / MANIFEST, error);
  }
  clean();
  return Stored::fail("Cannot find a free name for the pack.");
}

// No clip is opened, so a pack listed here can still fail in load_pack.
std::vector<PackInfo> list_packs(const std::filesystem::path& folder) {
  std::vector<PackInfo> packs;
  for (const std::string& name : pack_folders(folder)) {
    const Result<json> manifest = read_manifest(folder / name);
    if (!manifest) continue;
    try {
      PackInfo info = info_of(*manifest);
      // A folder copied by hand under another name still carries the old id; listing it would show
      // one id twice.
      if (info.id == name) packs.push_back(std::move(info));
    } catch (const std::exception&) {
      // A pack that does not read is not listed.
    }
  }
  return packs;
}

Result<Pack> load_pack(const std::filesystem::path& folder, std::string_view id) {
  using Loaded = Result<Pack>;
  // Must come before the id is joined to a path.
  if (!is_pack_id(id)) return Loaded::fail("There is no sound pack " + std::string(id) + ".");
  const std::filesystem::path home = folder / std::string(id);
  const Result<json> manifest = read_manifest(home);
  if (!manifest) return Loaded::fail("The sound pack " + std::string(id) + " does not read: " + manifest.error + ".");
  try {
    Pack pack;
    const PackInfo info = info_of(*manifest);
    if (info.id != id) throw std::runtime_error("its id is not its folder's");
    pack.id = info.id;
    pack.name = info.name;
    pack.channels = info.channels;
    pack.rate = whole(manifest->at("rate"), 8000, 384000);
    const json& clips = manifest->at("clips");
    if (!clips.is_array() || clips.size() > 10000) throw std::runtime_error("its clips are not a list");
    // Filled in clip order before any key is read, since read_slice needs the lengths. Slices
    // count frames, so 2000 stereo samples make 1000.
    std::vector<std::size_t> clip_frames;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      if (clips[i] != clip_file(i)) throw std::runtime_error("a clip has a name not its own");
      Result<std::vector<std::int16_t>> clip = read_clip(home / clip_file(i), pack.channels, pack.rate);
      if (!clip) throw std::runtime_error(clip.error);
      clip_frames.push_back(clip->size() / pack.channels);
      pack.clips.push_back(std::move(*clip));
    }
    for (const auto& [word, key] : manifest->at("keys").items()) {
      std::size_t used = 0;
      const std::uint64_t number = std::stoull(word, &used);
      // stoull stops at the first character that is not a digit: "30x" gives 30 with `used` at 2
      // of 3. Text without a leading number, or one too large, makes it throw into the catch
      // below.
      if (used != word.size()) throw std::runtime_error("a key is not a number");
      pack.keys[number] = read_key(key, clip_frames);
    }
    pack.fallback = read_key(manifest->at("fallback"), clip_frames);
    for (const json& note : manifest->value("notes", json::array())) pack.notes.push_back(note.get<std::string>());
    return Loaded::ok(std::move(pack));
  } catch (const std::exception& e) {
    return Loaded::fail("The sound pack " + std::string(id) + " does not read: " + e.what() + ".");
  }
}

Status remove_pack(const std::filesystem::path& folder, std::string_view id) {
  const std::filesystem::path home = folder / std::string(id);
  std::error_code error;
  if (!is_pack_id(id) || !std::filesystem::is_directory(home, error))
    return Status::fail("There is no sound pack " + std::string(id) + ".");
  // Out of the list in one step; the files go after.
  const std::filesystem::path gone = folder / (".removed-" + fresh_suffix());
  std::filesystem::rename(home, gone, error);
  if (error) return Status::fail("Cannot remove the sound pack: " + error.message() + ".");
  // The outcome is not reported: after the rename the pack is out of the list, whether or not
  // every file could be deleted.
  std::filesystem::remove_all(gone, error);
  return success();
}
