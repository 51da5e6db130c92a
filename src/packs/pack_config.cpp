/*
 * Turns the text of config.json into a PackConfig in a fixed order: size, byte order mark, JSON,
 * type, sound file, then the key entries. A fault in the whole, such as a missing type, ends
 * parsing with a failure, while a fault in one key entry is recorded and the other entries are
 * still read. How an entry's value is read depends on the type, so the type has to be settled
 * before the entries.
 */
#include "packs/pack_config.h"

#include <charconv>
#include <cmath>

#include "packs/quoted_name.h"
#include "vocabulary/json_depth.h"

namespace {

using Parsed = Result<PackConfig>;
using nlohmann::json;

// A field of another type counts as missing: a numeric "name" gives an empty string rather than an
// exception from the JSON library.
std::string string_field(const json& config, const char* name) {
  const auto found = config.find(name);
  return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Key numbers are written in decimal; "30-up" is the release of 30.
std::optional<std::pair<long, bool>> key_of_entry(std::string_view name) {
  bool release = false;
  if (name.size() > 3 && name.substr(name.size() - 3) == "-up") {
    release = true;
    name.remove_suffix(3);
  }
  long number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // from_chars stops at the first character it cannot use, so the end is compared too: "30x" is
  // refused, and so are "-5" and a number too large for long.
  if (error != std::errc() || end != name.data() + name.size() || number < 0) return std::nullopt;
  return std::pair{number, release};
}

// Numbers as packs write them: JSON numbers, now and then a number in a string.
std::optional<double> number_of(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    double number = 0;
    // from_chars also accepts "inf" and "nan" here; read_range turns them away with its isfinite
    // test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) return number;
  }
  return std::nullopt;
}

// Items after the second are ignored. On failure `sound` stays empty and `problem` gets the
// reason, so the key is still known to have been named.
void read_range(const json& value, PackDefine& define) {
  if (!value.is_array() || value.size() < 2) {
    define.problem = "its entry is not a start and a length in milliseconds";
    return;
  }
  const auto start = number_of(value[0]);
  const auto length = number_of(value[1]);
  if (!start || !length || !std::isfinite(*start) || !std::isfinite(*length)) {
    define.problem = "its entry is not a start and a length in milliseconds";
  } else if (*start < 0 || *length <= 0) {
    define.problem = "its stretch of the sound starts before it or has no length";
  } else {
    define.sound = PackRange{*start, *length};
  }
}

void read_file_name(const json& value, PackDefine& define) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty())
    define.problem = "its entry is not a file name";
  else
    define.sound = value.get<std::string>();
}

}  // namespace

Result<PackConfig> parse_pack_config(std::string_view text) {
  if (text.size() > PACK_CONFIG_LIMIT) return Parsed::fail("The pack's config.json is larger than 1 MiB.");
  // Editors on Windows save with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Result<json> parsed = parse_json_within_depth(text);
  if (!parsed) {
    if (parsed.error == JSON_TOO_DEEP_TEXT)
      return Parsed::fail("The pack's config.json is nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) +
                          " levels.");
    return Parsed::fail("The pack's config.json is not valid JSON.");
  }
  const json& config = *parsed;
  if (!config.is_object()) return Parsed::fail("The pack's config.json is not a JSON object.");

  PackConfig pack;
  pack.name = string_field(config, "name");
  const std::string type = string_field(config, "key_define_type");
  if (type == "single") {
    pack.type = PackDefineType::single;
  } else if (type == "multi") {
    pack.type = PackDefineType::multi;
  } else {
    return Parsed::fail(
        "The pack's config.json does not say whether its keys share one sound file (\"single\") "
        "or have their own (\"multi\").");
  }
  pack.sound = string_field(config, "sound");
  pack.sound_up = string_field(config, "soundup");
  if (pack.type == PackDefineType::single && pack.sound.empty())
    return Parsed::fail("The pack's config.json does not name its sound file.");

  const auto defines = config.find("defines");
  if (defines == config.end() || !defines->is_object())
    return Parsed::fail("The pack's config.json has no key definitions.");
  for (const auto& [name, value] : defines->items()) {
    const auto key = key_of_entry(name);
    if (!key) {
      pack.unreadable_entries.push_back(quoted_pack_name(name));
      continue;
    }
    PackDefine define;
    define.number = key->first;
    define.release = key->second;
    // A null entry is kept with neither sound nor problem, which tells it apart from one that
    // could not be read.
    if (!value.is_null()) {
      if (pack.type == PackDefineType::single)
        read_range(value, define);
      else
        read_file_name(value, define);
    }
    // Entries are not merged by number: "30" and "030" both give 30 and stay two defines, in the
    // order the JSON object yields them.
    pack.defines.push_back(std::move(define));
  }
  return Parsed::ok(std::move(pack));
}
