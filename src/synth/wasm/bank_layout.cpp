/*
 * Packs a rendered bank into one block: it sizes the buffer first, then copies the header, the
 * part records and the samples to their places. The two structs are the byte layout itself, so a
 * change to their fields changes what the page reads.
 */
#include "synth/wasm/bank_layout.h"

#include <cstdint>
#include <cstring>

namespace synth {

namespace {

struct Header {
  double rate;
  double up_pitch;
  std::uint32_t part_count;
  std::uint32_t sample_count;
};

struct PartRecord {
  std::uint32_t phase, kind, length, seed;
};

static_assert(sizeof(Header) == BANK_HEADER_BYTES && sizeof(PartRecord) == BANK_PART_BYTES);

}  // namespace

void write_bank_layout(const RenderedBank& bank, std::vector<unsigned char>& out) {
  std::size_t samples = 0;
  for (const BankPart& part : bank.parts) samples += part.samples.size();
  const std::size_t samples_at = sizeof(Header) + bank.parts.size() * sizeof(PartRecord);
  out.resize(samples_at + samples * sizeof(float));

  const Header header{bank.rate, bank.up_pitch, static_cast<std::uint32_t>(bank.parts.size()),
                      static_cast<std::uint32_t>(samples)};
  std::memcpy(out.data(), &header, sizeof header);
  // Two positions advance side by side, one through the records and one through the samples; with
  // three parts they start at 24 and 24 + 3 * 16 = 72.
  std::size_t record_at = sizeof(Header);
  std::size_t sample_at = samples_at;
  for (const BankPart& part : bank.parts) {
    const PartRecord record{static_cast<std::uint32_t>(part.phase), static_cast<std::uint32_t>(part.kind),
                            static_cast<std::uint32_t>(part.samples.size()), part.seed};
    std::memcpy(out.data() + record_at, &record, sizeof record);
    record_at += sizeof record;
    std::memcpy(out.data() + sample_at, part.samples.data(), part.samples.size() * sizeof(float));
    sample_at += part.samples.size() * sizeof(float);
  }
}

}  // namespace synth
