/*
 * Gathers a sound pack's files in memory, as bytes filed under slash-separated names relative to
 * the pack. Paths on disk go through read_pack_path, which hands them to the folder walk or the
 * zip reader; uploads grow piece by piece in add_uploaded_file and go through open_uploaded_pack
 * once complete. Each route checks the same limits on file count, file size and total size, with
 * the running total kept in PackFiles. pack_config_name then finds the config.json that marks
 * where the pack begins.
 */
#include "packs/pack_files.h"

#include <unzip.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "packs/quoted_name.h"
#include "vocabulary/path_text.h"

namespace fs = std::filesystem;

namespace {

using Files = Result<PackFiles>;

// The figures in these texts are written by hand, so a change to the PACK_ limits has to be made
// here as well.
const std::string TOO_MANY = "The pack holds more than 5,000 files.";
const std::string FILE_TOO_LARGE = "A file of the pack is larger than 64 MiB.";
const std::string TOO_LARGE = "The pack's files come to more than 256 MiB.";
const std::string DAMAGED_ZIP = "The zip is damaged or not a zip.";

// `end` in lower case.
bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  // Only the text's side is lowered, so an `end` with a capital would never match. The cast
  // matters because tolower is undefined for negative values, which bytes of UTF-8 names can be
  // where char is signed.
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char lower_end, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower_end; });
}

// Adds one file, keeping the count and size limits.
Status add_file(PackFiles& pack, std::string name, std::vector<std::uint8_t> bytes) {
  // The checks come before any change, so a refused file leaves the pack and its total as they
  // were.
  if (pack.files.size() >= PACK_ENTRY_LIMIT) return Status::fail(TOO_MANY);
  if (bytes.size() > PACK_FILE_LIMIT) return Status::fail(FILE_TOO_LARGE);
  if (pack.total_bytes + bytes.size() > PACK_TOTAL_LIMIT) return Status::fail(TOO_LARGE);
  if (pack.files.count(name)) return Status::fail("The pack holds two files named " + quoted_pack_name(name) + ".");
  // Counted before the move below, after which `bytes` no longer tells its size.
  pack.total_bytes += bytes.size();
  pack.files.emplace(std::move(name), std::move(bytes));
  return success();
}

// Reads at most limit + 1 bytes, so that a file growing while it is read is still caught.
Result<std::vector<std::uint8_t>> read_file(const fs::path& path, std::uint64_t limit) {
  using Read = Result<std::vector<std::uint8_t>>;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Read::fail("Cannot read " + quoted_pack_name(path_text(path.filename())) + ".");
  std::vector<std::uint8_t> bytes;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // The size on disk serves only to reserve memory; the loop below decides how much is read.
  if (!error) bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit + 1)));
  char chunk[65536];
  // Going over the limit is not an error here: the loop ends with more than `limit` bytes and the
  // read succeeds, so the caller has to compare the size. add_file and read_pack_zip do.
  while (in && bytes.size() <= limit) {
    in.read(chunk, sizeof chunk);
    // The last read usually falls short and sets the fail bit, yet gcount still gives the bytes it
    // did deliver. That is why only bad() counts as a failure afterwards.
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return Read::fail("Cannot read " + quoted_pack_name(path_text(path.filename())) + ".");
  return Read::ok(std::move(bytes));
}

// Compares whole path components, not characters, so /packs/ab is not inside /packs/a, and a
// folder is not inside itself. Both paths must already be canonical, or a link or ".." could make
// the answer wrong.
bool is_inside(const fs::path& path, const fs::path& folder) {
  const auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

// ---- zips, read from memory through minizip's file functions ----

struct MemoryZip {
  // A view, not a copy: the caller's bytes must outlive the open zip.
  std::span<const std::uint8_t> bytes;
  std::uint64_t position = 0;
};

// The opaque pointer given to minizip is the MemoryZip; returning it as the stream is what lets
// the functions below cast `stream` back.
voidpf zip_open(voidpf opaque, const void*, int) { return opaque; }

uLong zip_read(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* zip = static_cast<MemoryZip*>(stream);
  // At the end 0 bytes are reported, which minizip takes as a short read. The test also keeps the
  // subtraction below from wrapping.
  if (zip->position >= zip->bytes.size()) return 0;
  const auto taken = static_cast<uLong>(std::min<std::uint64_t>(size, zip->bytes.size() - zip->position));
  std::memcpy(buffer, zip->bytes.data() + zip->position, taken);
  zip->position += taken;
  return taken;
}

// The zip is opened for reading only, so this reports that nothing was written.
uLong zip_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T zip_tell(voidpf, voidpf stream) { return static_cast<MemoryZip*>(stream)->position; }

long zip_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* zip = static_cast<MemoryZip*>(stream);
  // A base of 0 serves seeks from the start. Seeking exactly to the end is allowed, as minizip
  // does to learn the size; beyond it the position stays unchanged.
  std::uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = zip->position;
  if (origin == ZLIB_FILEFUNC_SEEK_END) base = zip->bytes.size();
  if (base + offset > zip->bytes.size()) return -1;
  zip->position = base + offset;
  return 0;
}

// Nothing to free: the MemoryZip and its bytes belong to the caller.
int zip_close(voidpf, voidpf) { return 0; }
int zip_error(voidpf, voidpf) { return 0; }

bool is_link(const unz_file_info64& info) {
  constexpr unsigned long UNIX_HOST = 3, TYPE_MASK = 0170000, LINK_TYPE = 0120000;
  // The high byte of the "made by" version names the system that wrote the entry; only for Unix do
  // the upper 16 bits of the attributes hold a file mode. Mode 0120777 masked with 0170000 gives
  // 0120000, a symbolic link.
  return (info.version >> 8) == UNIX_HOST && ((info.external_fa >> 16) & TYPE_MASK) == LINK_TYPE;
}

// The current entry's bytes. Its size from the central directory is checked
// before inflating, and inflating stops at that size: a header that
// understates an entry cannot get more than it claimed past the limits.
Result<std::vector<std::uint8_t>> read_entry(unzFile zip, const unz_file_info64& info, std::uint64_t room) {
  using Read = Result<std::vector<std::uint8_t>>;
  if (info.uncompressed_size > PACK_FILE_LIMIT) return Read::fail(FILE_TOO_LARGE);
  if (info.uncompressed_size > room) return Read::fail(TOO_LARGE);
  // Bit 0 of an entry's flags marks it as encrypted.
  if (info.flag & 1) return Read::fail("The zip is protected by a password.");
  if (unzOpenCurrentFile(zip) != UNZ_OK) return Read::fail(DAMAGED_ZIP);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.uncompressed_size));
  std::uint8_t chunk[65536];
  bool damaged = false;
  for (;;) {
    const int read = unzReadCurrentFile(zip, chunk, sizeof chunk);
    if (read < 0) {
      damaged = true;
      break;
    }
    if (read == 0) break;
    // Checked before the chunk is added, so the buffer never grows past the size the entry
    // claimed.
    if (bytes.size() + static_cast<std::size_t>(read) > info.uncompressed_size) {
      unzCloseCurrentFile(zip);
      return Read::fail("A file in the zip is larger than the zip says.");
    }
    bytes.insert(bytes.end(), chunk, chunk + read);
  }
  // Closing is also where minizip reports a checksum mismatch once the entry is fully read, so its
  // result counts. An entry shorter than claimed is damaged too.
  const int closed = unzCloseCurrentFile(zip);
  if (damaged || closed != UNZ_OK || bytes.size() != info.uncompressed_size) return Read::fail(DAMAGED_ZIP);
  return Read::ok(std::move(bytes));
}

}  // namespace

// Brings a name to one form, so that the same file is found however its path was written:
// "sounds\.\a.ogg" and "sounds//a.ogg" both become "sounds/a.ogg". Absolute paths, drive letters
// and names with a zero byte are refused.
Result<std::string> pack_file_name(std::string_view name) {
  using Name = Result<std::string>;
  const auto outside = [&] { return Name::fail("The name " + quoted_pack_name(name) + " leads outside the pack."); };
  if (name.empty() || name.find('\0') != std::string_view::npos) return outside();
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.front() == '/') return outside();
  if (slashed.size() >= 2 && slashed[1] == ':' && std::isalpha(static_cast<unsigned char>(slashed[0])))
    return outside();
  std::string normal;
  std::size_t start = 0;
  // `<=` lets a last empty part after a trailing slash pass through; with no slash left, `end` is
  // the length and `start` moves beyond it, ending the loop.
  while (start <= slashed.size()) {
    const std::size_t end = std::min(slashed.find('/', start), slashed.size());
    const std::string_view part = std::string_view(slashed).substr(start, end - start);
    // Refused even where it would stay inside, as in "a/../b", so no counting of levels is needed.
    if (part == "..") return outside();
    if (!part.empty() && part != ".") {
      if (!normal.empty()) normal += '/';
      normal += part;
    }
    start = end + 1;
  }
  // Names such as "." or "./" leave nothing to file the bytes under.
  if (normal.empty()) return outside();
  return Name::ok(std::move(normal));
}

Result<PackFiles> read_pack_folder(const fs::path& folder) {
  std::error_code error;
  // The root is resolved first because link targets are compared with it in canonical form.
  const fs::path root = fs::canonical(folder, error);
  if (error || !fs::is_directory(root, error))
    return Files::fail("There is no folder at " + quoted_pack_name(path_text(folder)) + ".");
  PackFiles pack;
  pack.source_name = path_text(root.filename());
  // Without the follow option the walk does not descend into linked folders, so a link cannot lead
  // it in circles.
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    // Lexically: fs::relative would follow a link to its target.
    const std::string name = path_text(entry.path().lexically_relative(root).generic_u8string());
    fs::path file = entry.path();
    if (entry.is_symlink(error)) {
      const fs::path target = fs::canonical(entry.path(), error);
      if (error || !is_inside(target, root))
        return Files::fail("The pack's folder holds a link, " + quoted_pack_name(name) + ", that leads out of it.");
      // A link to a folder inside: its files are read where they are.
      if (!fs::is_regular_file(target, error)) continue;
      // The bytes come from the target, but the file is filed under the link's own name, where the
      // config may refer to it.
      file = target;
    } else if (!entry.is_regular_file(error)) {
      continue;
    }
    // Asked before reading, so that a file over the count is not loaded just to be refused by
    // add_file.
    if (pack.files.size() >= PACK_ENTRY_LIMIT) return Files::fail(TOO_MANY);
    Result<std::vector<std::uint8_t>> bytes = read_file(file, PACK_FILE_LIMIT);
    if (!bytes) return Files::fail(bytes.error);
    if (Status added = add_file(pack, name, std::move(*bytes)); !added) return Files::fail(added.error);
  }
  // An error also ends the loop, so without this test a walk broken off halfway would pass for a
  // complete pack.
  if (error) return Files::fail("Cannot read the folder " + quoted_pack_name(path_text(folder)) + ".");
  return Files::ok(std::move(pack));
}

Result<PackFiles> read_pack_zip_bytes(std::span<const std::uint8_t> bytes, std::string source_name) {
  // `memory` and `functions` are declared before the closing guard and so outlive it: unzClose
  // still calls back into them.
  MemoryZip memory{bytes};
  zlib_filefunc64_def functions{zip_open, zip_read, zip_write, zip_tell, zip_seek, zip_close, zip_error, &memory};
  unzFile zip = unzOpen2_64("pack.zip", &functions);
  if (!zip) return Files::fail(DAMAGED_ZIP);
  // Closes the zip on each of the returns below.
  struct CloseZip {
    unzFile zip;
    ~CloseZip() { unzClose(zip); }
  } close_zip{zip};

  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return Files::fail(DAMAGED_ZIP);
  if (global.number_entry > PACK_ENTRY_LIMIT) return Files::fail(TOO_MANY);
  PackFiles pack;
  pack.source_name = std::move(source_name);
  std::size_t entries = 0;
  int status = unzGoToFirstFile(zip);
  for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
    // The count in the zip's header is only a claim, so entries are counted again as they are
    // walked, folders included.
    if (++entries > PACK_ENTRY_LIMIT) return Files::fail(TOO_MANY);
    unz_file_info64 info{};
    char raw_name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, raw_name, sizeof raw_name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Files::fail(DAMAGED_ZIP);
    // minizip gives the name's full length even when the buffer cut it short, so a name of 1024
    // bytes or more is refused rather than filed under a shortened name.
    if (info.size_filename >= sizeof raw_name) return Files::fail("The zip holds a file with too long a name.");
    const std::string_view name(raw_name, info.size_filename);
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;  // a folder
    const Result<std::string> inside = pack_file_name(name);
    if (!inside) return Files::fail(inside.error);
    if (is_link(info))
      return Files::fail("The zip holds a link, " + quoted_pack_name(*inside) + ", which Plinkmoor does not follow.");
    // add_file keeps the total within the limit, so the room left cannot wrap below zero.
    Result<std::vector<std::uint8_t>> entry = read_entry(zip, info, PACK_TOTAL_LIMIT - pack.total_bytes);
    if (!entry) return Files::fail(entry.error);
    if (Status added = add_file(pack, *inside, std::move(*entry)); !added) return Files::fail(added.error);
  }
  // A complete walk ends with this status; another one means a directory entry could not be read.
  if (status != UNZ_END_OF_LIST_OF_FILE) return Files::fail(DAMAGED_ZIP);
  return Files::ok(std::move(pack));
}

Result<PackFiles> read_pack_zip(const fs::path& zip) {
  // Larger than the files it may hold, stored as they are, with their headers.
  constexpr std::uint64_t ZIP_LIMIT = PACK_TOTAL_LIMIT + (std::uint64_t{16} << 20);
  std::error_code error;
  const auto size = fs::file_size(zip, error);
  if (error) return Files::fail("Cannot read " + quoted_pack_name(path_text(zip)) + ".");
  if (size > ZIP_LIMIT) return Files::fail(TOO_LARGE);
  Result<std::vector<std::uint8_t>> bytes = read_file(zip, ZIP_LIMIT);
  if (!bytes) return Files::fail(bytes.error);
  // The size was checked before reading, but the file may have grown since; read_file hands back
  // the excess instead of failing.
  if (bytes->size() > ZIP_LIMIT) return Files::fail(TOO_LARGE);
  return read_pack_zip_bytes(*bytes, path_text(zip.stem()));
}

Result<PackFiles> read_pack_path(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::exists(status))
    return Files::fail("There is no file or folder at " + quoted_pack_name(path_text(path)) + ".");
  // Asked before the extension, so a folder named "x.zip" is read as a folder.
  if (fs::is_directory(status)) return read_pack_folder(path);
  const std::string file_name = path_text(path.filename());
  if (ends_with_ignoring_case(file_name, "config.json") && file_name.size() == 11) {
    // A bare "config.json" has an empty parent path, so the path is made absolute first.
    const fs::path folder = fs::absolute(path, error).parent_path();
    return read_pack_folder(folder);
  }
  if (ends_with_ignoring_case(file_name, ".zip")) return read_pack_zip(path);
  return Files::fail("A sound pack is a folder, a .zip or a config.json; " + quoted_pack_name(file_name) +
                     " is none of these.");
}

// A name seen before means the next piece of the same file, so pieces must be added in order. A
// refused piece leaves the stored bytes and the total unchanged.
Status add_uploaded_file(PackFiles& files, std::string_view name, std::span<const std::uint8_t> bytes) {
  const Result<std::string> inside = pack_file_name(name);
  if (!inside) return Status::fail(inside.error);
  // The first name that yields something names the pack: "Oak/config.json" and "Oak.zip" both give
  // "Oak", while "a.ogg" gives nothing and leaves it to a later file.
  if (files.source_name.empty()) {
    const std::string& first = *inside;
    const std::size_t slash = first.find('/');
    files.source_name = slash != std::string::npos               ? first.substr(0, slash)
                        : ends_with_ignoring_case(first, ".zip") ? first.substr(0, first.size() - 4)
                                                                 : std::string();
  }
  const auto found = files.files.find(*inside);
  if (found == files.files.end()) {
    if (files.files.size() >= PACK_ENTRY_LIMIT) return Status::fail(TOO_MANY);
    if (bytes.size() > PACK_FILE_LIMIT) return Status::fail(FILE_TOO_LARGE);
    if (files.total_bytes + bytes.size() > PACK_TOTAL_LIMIT) return Status::fail(TOO_LARGE);
    files.files.emplace(*inside, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } else {
    // A zip is the pack's files compressed: it may be as large as they may be in all.
    const std::uint64_t limit = ends_with_ignoring_case(*inside, ".zip") ? PACK_TOTAL_LIMIT : PACK_FILE_LIMIT;
    if (found->second.size() + bytes.size() > limit) return Status::fail(FILE_TOO_LARGE);
    if (files.total_bytes + bytes.size() > PACK_TOTAL_LIMIT) return Status::fail(TOO_LARGE);
    found->second.insert(found->second.end(), bytes.begin(), bytes.end());
  }
  files.total_bytes += bytes.size();
  return success();
}

// Unpacks an upload that is a single zip; a zip among other files stays an ordinary file. Call it
// after the last piece, since a partial zip would be reported as damaged.
Result<PackFiles> open_uploaded_pack(PackFiles uploaded) {
  if (uploaded.files.size() == 1 && ends_with_ignoring_case(uploaded.files.begin()->first, ".zip")) {
    const std::vector<std::uint8_t>& zip = uploaded.files.begin()->second;
    return read_pack_zip_bytes(zip, uploaded.source_name);
  }
  return Files::ok(std::move(uploaded));
}

Result<std::string> pack_config_name(const PackFiles& files) {
  using Folder = Result<std::string>;
  std::vector<std::string> shallowest;
  // The largest value, so the first config.json found is always shallower.
  std::size_t depth = SIZE_MAX;
  for (const auto& [name, bytes] : files.files) {
    const std::size_t slash = name.rfind('/');
    const std::string_view file =
        slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1);
    if (file.size() != 11 || !ends_with_ignoring_case(file, "config.json")) continue;
    const auto level = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
    if (level < depth) {
      depth = level;
      // A shallower config.json drops the deeper ones: with "Oak/config.json" and
      // "Oak/old/config.json" the first wins. Two at the same least depth are kept side by side
      // and make the pack ambiguous.
      shallowest = {name};
    } else if (level == depth) {
      shallowest.push_back(name);
    }
  }
  if (shallowest.empty()) return Folder::fail("The pack has no config.json.");
  if (shallowest.size() > 1) return Folder::fail("The files hold more than one pack, each with its config.json.");
  return Folder::ok(shallowest.front());
}
