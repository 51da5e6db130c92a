#include "packs/pack_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "keyboard/key_codes.h"
#include "packs/pack_audio.h"
#include "packs/pack_config.h"
#include "packs/pack_keys.h"
#include "packs/quoted_name.h"
#include "platform/audio_decode.h"

namespace {

using Imported = Result<Pack>;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// A stretch of a single pack's sound may end this far past its end, rounding
// in the editor that wrote it: the slice stops at the end.
constexpr double END_GRACE_MS = 10;

// "Key 30 (KeyA)", or "Key 91" for a number no key has.
std::string key_label(long number, std::optional<KeyMessage> key, bool release) {
  std::string label = "Key " + std::to_string(number);
  if (release) label += "-up";
  if (key)
    if (const auto name = code_name(key->scan_code, key->extended)) label += " (" + std::string(*name) + ")";
  return label;
}

// "The file is cut short." about "a.wav" becomes "the file "a.wav" is cut short".
std::string file_problem(std::string_view file, std::string_view decode_error) {
  std::string_view text = decode_error;
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  constexpr std::string_view SUBJECT = "The file ";
  if (text.substr(0, SUBJECT.size()) == SUBJECT)
    return "the file " + quoted_pack_name(file) + " " + std::string(text.substr(SUBJECT.size()));
  return "the file " + quoted_pack_name(file) + " cannot be decoded (" + std::string(text) + ")";
}

std::string sentence(std::string fragment) {
  if (!fragment.empty()) fragment[0] = char(std::toupper(static_cast<unsigned char>(fragment[0])));
  return fragment + ".";
}

// A file a config names, found among the pack's files beside config.json.
// "{1-5}" picks one of several files at random in the packs' own player;
// Plinkmoor plays one sound a key, the first.
Result<std::string> find_file(const PackFiles& files, const std::string& folder, std::string reference) {
  using Found = Result<std::string>;
  const std::size_t open = reference.find('{');
  const std::size_t dash = reference.find('-', open);
  const std::size_t close = reference.find('}', open);
  if (open != std::string::npos && dash != std::string::npos && close != std::string::npos && dash < close)
    reference = reference.substr(0, open) + reference.substr(open + 1, dash - open - 1) + reference.substr(close + 1);
  const Result<std::string> inside = pack_file_name(reference);
  if (!inside) return Found::fail("the file " + quoted_pack_name(reference) + " is outside the pack");
  const std::string name = folder + *inside;
  if (files.files.count(name)) return Found::ok(name);
  // Packs made on Windows name their files in any case.
  const std::string wanted = lower(name);
  std::optional<std::string> match;
  for (const auto& [candidate, bytes] : files.files) {
    if (lower(candidate) != wanted) continue;
    if (match)
      return Found::fail("the file " + quoted_pack_name(reference) + " is in the pack twice, in different cases");
    match = candidate;
  }
  if (!match) return Found::fail("the file " + quoted_pack_name(reference) + " is not in the pack");
  return Found::ok(*match);
}

// One sound a key asks for, before its audio is decoded.
struct Wanted {
  long number = 0;
  KeyMessage key;
  bool release = false;
  std::optional<PackRange> range;  // single packs
  std::string file;                // the file's name among the pack's files
};

struct DecodedFile {
  std::string problem;                // empty when decoded
  std::vector<std::int16_t> samples;  // at the pack's rate; moved into the pack's clips once a key plays it
  std::uint32_t channels = 0;         // 1 or 2, then the pack's
  std::uint64_t frames = 0;
};

// The sound most keys share is the one keys the pack does not name play.
// A tie goes to the sound of the main block's lowest key (digits, letters and
// punctuation, scan codes 2 to 53), then to the lowest key: in a single pack
// every key has a stretch of its own, and "1" then speaks for the rest.
std::optional<PackSlice> most_common(const std::map<std::uint64_t, PackKey>& keys, bool release) {
  struct Use {
    std::size_t count = 0;
    std::uint64_t first_word = UINT64_MAX;
  };
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::pair<PackSlice, Use>> uses;
  for (const auto& [word, key] : keys) {
    const std::optional<PackSlice>& slice = release ? key.release : key.press;
    if (!slice) continue;
    auto& [kept, use] = uses[{slice->clip, slice->begin, slice->frames}];
    kept = *slice;
    ++use.count;
    const KeyMessage message = unpack_key_message(word);
    const bool main_block = !message.extended && message.scan_code >= 2 && message.scan_code <= 53;
    // Main-block keys rank before all others, then by their word.
    const std::uint64_t rank = main_block ? word : word | (std::uint64_t{1} << 62);
    use.first_word = std::min(use.first_word, rank);
  }
  const std::pair<PackSlice, Use>* best = nullptr;
  for (const auto& [where, entry] : uses) {
    if (!best || entry.second.count > best->second.count ||
        (entry.second.count == best->second.count && entry.second.first_word < best->second.first_word))
      best = &entry;
  }
  if (!best) return std::nullopt;
  return best->first;
}

}  // namespace

std::string clean_pack_name(std::string_view name) {
  std::string out;
  std::size_t characters = 0;
  bool space = false;
  std::size_t i = 0;
  while (i < name.size() && characters < PACK_NAME_LIMIT) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // One UTF-8 character at a time; a broken sequence is dropped.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    bool valid = length > 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      ++i;
      continue;
    }
    const std::string_view character = name.substr(i, length);
    i += length;
    const bool white = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v' ||
                       character == "\xC2\xA0";
    // C0 and C1 controls and DEL.
    const bool control =
        byte < 0x20 || byte == 0x7F || (length == 2 && byte == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0);
    if (white) {
      space = !out.empty();
      continue;
    }
    if (control) continue;
    if (space) {
      if (characters + 1 >= PACK_NAME_LIMIT) break;
      out += ' ';
      ++characters;
      space = false;
    }
    out += character;
    ++characters;
  }
  return out;
}

Result<Pack> import_pack(const PackFiles& files, std::uint32_t rate, const PackProgress& progress) {
  const Result<std::string> config_name = pack_config_name(files);
  if (!config_name) return Imported::fail(config_name.error);
  const std::string folder = config_name->substr(0, config_name->size() - std::string_view("config.json").size());
  const std::vector<std::uint8_t>& config_bytes = files.files.at(*config_name);
  const Result<PackConfig> config =
      parse_pack_config(std::string_view(reinterpret_cast<const char*>(config_bytes.data()), config_bytes.size()));
  if (!config) return Imported::fail(config.error);

  Pack pack;
  pack.rate = rate;
  pack.name = clean_pack_name(config->name);
  if (pack.name.empty()) pack.name = clean_pack_name(files.source_name);
  if (pack.name.empty()) pack.name = "Sound pack";
  for (const std::string& entry : config->unreadable_entries)
    pack.notes.push_back("The entry " + entry + " names no key.");

  const bool single = config->type == PackDefineType::single;
  std::string single_file;
  if (single) {
    const Result<std::string> found = find_file(files, folder, config->sound);
    if (!found) return Imported::fail(sentence(found.error));
    single_file = *found;
  }
  std::string release_file;
  if (!config->sound_up.empty()) {
    const Result<std::string> found = find_file(files, folder, config->sound_up);
    if (found)
      release_file = *found;
    else
      pack.notes.push_back("The release sound: " + found.error + ".");
  }

  // Which sound each key asks for. A key's first number wins over its second
  // (the Windows numbers of the navigation keys).
  std::vector<Wanted> wanted;
  std::set<std::pair<std::uint64_t, bool>> taken;
  std::vector<std::pair<std::string, std::string>> bad;  // label, problem
  for (const bool second : {false, true}) {
    for (const PackDefine& define : config->defines) {
      if (is_second_pack_number(define.number) != second) continue;
      const std::optional<KeyMessage> key = key_of_pack_number(define.number);
      const std::string label = key_label(define.number, key, define.release);
      if (std::holds_alternative<std::monostate>(define.sound) && define.problem.empty()) continue;  // null
      if (!key) {
        bad.emplace_back(label, "no key has this number");
        continue;
      }
      if (!taken.insert({pack_key_word(*key), define.release}).second) continue;
      if (!define.problem.empty()) {
        bad.emplace_back(label, define.problem);
        continue;
      }
      Wanted want{define.number, *key, define.release, std::nullopt, single_file};
      if (single) {
        want.range = std::get<PackRange>(define.sound);
      } else {
        const Result<std::string> found = find_file(files, folder, std::get<std::string>(define.sound));
        if (!found) {
          bad.emplace_back(label, found.error);
          continue;
        }
        want.file = *found;
      }
      wanted.push_back(std::move(want));
    }
  }

  // Each file once, in name order.
  std::map<std::string, DecodedFile> decoded;
  for (const Wanted& want : wanted) decoded[want.file];
  if (!release_file.empty()) decoded[release_file];
  std::size_t done = 0;
  if (progress) progress(done, decoded.size());
  std::uint64_t budget = PACK_AUDIO_LIMIT / sizeof(std::int16_t);  // samples left
  for (auto& [name, file] : decoded) {
    const std::vector<std::uint8_t>& bytes = files.files.at(name);
    // Twice the samples left: a file at twice the pack's rate, or stereo
    // into mono, still fits once converted.
    Result<DecodedAudio> audio = decode_audio(bytes, static_cast<std::size_t>(budget * 2));
    if (!audio) {
      if (single && name == single_file)
        return Imported::fail(sentence(file_problem(name.substr(folder.size()), audio.error)));
      file.problem = file_problem(name.substr(folder.size()), audio.error);
    } else {
      file.channels = std::min<std::uint32_t>(audio->channels, 2);
      file.samples = convert_audio(*audio, file.channels, rate);
      if (file.samples.size() > budget)
        return Imported::fail("The pack's audio comes to more than 64 MiB once decoded.");
      budget -= file.samples.size();
    }
    if (progress) progress(++done, decoded.size());
  }

  // Mono and stereo files together make a stereo pack.
  pack.channels = 1;
  for (const auto& [name, file] : decoded)
    if (file.problem.empty() && file.channels == 2) pack.channels = 2;
  std::uint64_t total = 0;
  for (auto& [name, file] : decoded) {
    if (!file.problem.empty()) continue;
    if (file.channels != pack.channels) {
      std::vector<std::int16_t> stereo(file.samples.size() * 2);
      for (std::size_t i = 0; i < file.samples.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = file.samples[i];
      file.samples = std::move(stereo);
    }
    file.frames = file.samples.size() / pack.channels;
    total += file.samples.size();
    if (total > PACK_AUDIO_LIMIT / sizeof(std::int16_t))
      return Imported::fail("The pack's audio comes to more than 64 MiB once decoded.");
  }

  // Clips: the decoded files that a usable key plays, in the order keys first play them.
  std::map<std::string, std::uint32_t> clip_numbers;
  const auto add_clip = [&](const std::string& name) -> std::uint32_t {
    const auto found = clip_numbers.find(name);
    if (found != clip_numbers.end()) return found->second;
    const auto number = static_cast<std::uint32_t>(pack.clips.size());
    pack.clips.push_back(std::move(decoded.at(name).samples));
    clip_numbers.emplace(name, number);
    return number;
  };

  for (const Wanted& want : wanted) {
    const std::string label = key_label(want.number, want.key, want.release);
    const DecodedFile& file = decoded.at(want.file);
    if (!file.problem.empty()) {
      bad.emplace_back(label, file.problem);
      continue;
    }
    const std::uint64_t file_frames = file.frames;
    PackSlice slice;
    if (want.range) {
      const double begin = std::round(want.range->start_ms * rate / 1000.0);
      const double frames = std::round(want.range->length_ms * rate / 1000.0);
      if (begin >= double(file_frames)) {
        bad.emplace_back(label, "its stretch starts past the end of the sound");
        continue;
      }
      if (begin + frames > double(file_frames) + END_GRACE_MS * rate / 1000.0) {
        bad.emplace_back(label, "its stretch ends past the end of the sound");
        continue;
      }
      slice.begin = static_cast<std::uint32_t>(begin);
      slice.frames = static_cast<std::uint32_t>(std::min(frames, double(file_frames) - begin));
      if (slice.frames == 0) {
        bad.emplace_back(label, "its stretch of the sound has no length");
        continue;
      }
    } else {
      slice.frames = static_cast<std::uint32_t>(file_frames);
    }
    slice.clip = add_clip(want.file);
    PackKey& key = pack.keys[pack_key_word(want.key)];
    (want.release ? key.release : key.press) = slice;
  }

  // A key with only a release plays the fallback press and its own release.
  const bool any_press =
      std::any_of(pack.keys.begin(), pack.keys.end(), [](const auto& key) { return key.second.press.has_value(); });
  if (!any_press) {
    if (!bad.empty())
      return Imported::fail("No key of the pack can be played (" + bad.front().first + ": " + bad.front().second +
                            ").");
    return Imported::fail("The pack gives no key a sound.");
  }
  pack.fallback.press = most_common(pack.keys, false);
  // The release of keys without their own: the pack's "soundup" file, else
  // its most common release sound.
  if (!release_file.empty() && decoded.at(release_file).problem.empty()) {
    const std::uint32_t clip = add_clip(release_file);
    pack.fallback.release = PackSlice{clip, 0, static_cast<std::uint32_t>(pack.clips[clip].size() / pack.channels)};
  } else {
    if (!release_file.empty()) pack.notes.push_back("The release sound: " + decoded.at(release_file).problem + ".");
    pack.fallback.release = most_common(pack.keys, true);
  }
  for (const auto& [label, problem] : bad) pack.notes.push_back(label + ": " + problem + ".");
  return Imported::ok(std::move(pack));
}
