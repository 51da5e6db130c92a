/*
 * Turns one upload request into a sound bank and installs it. The layout in the header is checked
 * field by field, then its counts cut the body into sample blocks in order. Everything is gathered
 * in a local upload, so a failure at any step leaves the bank table untouched.
 */
#include "audio/bank_upload.h"

#include <bit>

#include <nlohmann/json.hpp>

#include "audio/engine.h"
#include "json_depth.h"

namespace {

using Parsed = Result<BankUpload>;

// Header values travel as visible ASCII; a tab is the one control byte allowed.
bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// A count is a plain non-negative integer. The reader keeps such numbers as
// unsigned; only "-0" arrives signed, and it is zero.
std::optional<std::uint64_t> part_count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// Infinities end at the nearer bound, so a stored sample is always within [-1, 1].
float clamp_sample(float value) {
  if (value < -1.0f) return -1.0f;
  if (value > 1.0f) return 1.0f;
  // A NaN compares false both ways; it would make every mixed frame NaN.
  if (value != value) return 0.0f;
  return value;
}

SampleBlockRef decode_block(std::span<const std::uint8_t> bytes) {
  auto block = std::make_shared<SampleBlock>();
  block->samples.resize(bytes.size() / 4);
  for (std::size_t i = 0; i < block->samples.size(); ++i) {
    const std::uint8_t* b = bytes.data() + 4 * i;
    // Built byte by byte, so neither the host's byte order nor the body's alignment matters: 00 00
    // 00 3F gives 0x3F000000, which is 0.5.
    const std::uint32_t bits =
        std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    block->samples[i] = clamp_sample(std::bit_cast<float>(bits));
  }
  return block;
}

}  // namespace

Result<BankUpload> parse_bank_upload(const BankRequest& request) {
  if (!request.has_raw_body) return Parsed::fail("Expected raw audio data.");
  if (!request.x_bank || !is_header_text(*request.x_bank)) return Parsed::fail("Missing bank layout.");

  auto parsed = parse_json_within_depth(*request.x_bank);
  if (!parsed) return Parsed::fail(parsed.error);
  const nlohmann::json& layout = *parsed;

  BankUpload upload;
  // A layout that is not an object takes the same path as one without a sound. Past the index
  // check it is known to be an object, which the later lookups rely on.
  const auto sound = layout.is_object() ? layout.find("sound") : layout.end();
  const auto index =
      sound != layout.end() && sound->is_string() ? sound_index(sound->get_ref<const std::string&>()) : std::nullopt;
  if (!index) return Parsed::fail("Unknown sound.");
  upload.sound = *index;

  const auto rate = layout.find("rate");
  if (rate == layout.end() || !rate->is_number()) return Parsed::fail("Invalid sample rate.");
  const double rate_hz = rate->get<double>();
  if (!(rate_hz >= 8000.0 && rate_hz <= 192000.0)) return Parsed::fail("Invalid sample rate.");
  upload.bank.rate = static_cast<float>(rate_hz);

  const auto up_pitch = layout.find("upPitch");
  if (up_pitch != layout.end() && up_pitch->is_number()) {
    const double value = up_pitch->get<double>();
    // A factor outside the open range is ignored, not refused: 1.2 is used, while 2.0 leaves the
    // default of 1.
    if (value > 0.5 && value < 2.0) upload.bank.up_pitch = static_cast<float>(value);
  }

  const auto parts = layout.find("parts");
  if (parts == layout.end() || !parts->is_array()) return Parsed::fail("Missing sound parts.");

  if (request.body.size() % 4 != 0) return Parsed::fail("Audio data is not whole samples.");
  const std::uint64_t sample_count = request.body.size() / 4;

  // Samples are decoded and clamped straight into their blocks: one copy per variant.
  std::uint64_t offset = 0;
  for (const nlohmann::json& part : *parts) {
    if (!part.is_array() || part.size() < 3 || !part[0].is_boolean() || !part[1].is_string())
      return Parsed::fail("Invalid part.");
    const auto count = part_count(part[2]);
    if (!count) return Parsed::fail("Invalid part.");
    // Compared with what is left, since adding a huge count to the offset could wrap. With 10
    // samples and offset 6, a count of 5 exceeds the remaining 4 and fails. The offset never
    // passes the total, so the subtraction cannot wrap either.
    if (*count > sample_count - offset) return Parsed::fail("Audio data is shorter than its layout.");
    const std::uint64_t end = offset + *count;
    const KeyKind kind = key_kind_from_name(part[1].get_ref<const std::string&>());
    // A pair named twice gains a second variant, and a count of 0 adds an empty block.
    upload.bank.parts[part_slot(part[0].get<bool>(), kind)].push_back(
        decode_block(request.body.subspan(4 * offset, 4 * *count)));
    offset = end;
  }
  // An empty parts list gets past this only with an empty body.
  if (offset != sample_count) return Parsed::fail("Audio data is longer than its layout.");
  return Parsed::ok(std::move(upload));
}

Status set_bank(AudioEngine* engine, const BankRequest& request) {
  if (!engine) return Status::fail("Native audio is unavailable.");
  auto upload = parse_bank_upload(request);
  if (!upload) return Status::fail(upload.error);
  install_bank(engine->banks, upload->sound, std::move(upload->bank));
  // Reached only after the install, so refused uploads are not counted.
  engine->uploads.fetch_add(1);
  return success();
}
