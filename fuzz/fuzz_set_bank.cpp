// libFuzzer target over the `set_bank` request handling.
//
// Input: one flags byte (bit 0: a raw body came, bit 1: an `x-bank` header
// came), then the header up to the first NUL byte, then the body.
// Every request must answer without a crash or sanitizer report, and must
// either install one whole, valid bank or leave the table exactly as it was.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "audio/bank_upload.h"
#include "audio/engine.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_set_bank: %s\n", what);
  std::abort();
}

std::shared_ptr<AudioEngine> engine_with_earlier_banks() {
  auto engine = make_engine(make_voice_list(), 48000.0f);
  for (const char* sound : {"cream", "spring"}) {
    SoundBank bank;
    bank.rate = 44100.0f;
    bank.parts[0].push_back(std::make_shared<const SampleBlock>(SampleBlock{{0.5f, -0.5f}}));
    install_bank(engine->banks, *sound_index(sound), std::move(bank));
  }
  return engine;
}

void check_bank(AudioEngine& engine, std::size_t slot, std::size_t body_size) {
  const auto& bank = *engine.banks.banks[slot];
  require(bank.rate >= 8000.0f && bank.rate <= 192000.0f, "stored rate out of range");
  require(bank.up_pitch == 1.0f || (bank.up_pitch >= 0.5f && bank.up_pitch <= 2.0f), "stored upPitch out of range");
  std::size_t samples = 0;
  for (const auto& list : bank.parts) {
    for (const auto& block : list) {
      require(block != nullptr, "missing block");
      samples += block->samples.size();
      for (const float s : block->samples) require(s >= -1.0f && s <= 1.0f, "sample outside [-1, 1]");
    }
  }
  require(samples * 4 == body_size, "stored samples differ from the body");

  // Every stored pair plays and mixes into range.
  for (const bool up : {false, true}) {
    for (const KeyKind kind : {KeyKind::key, KeyKind::space, KeyKind::large}) {
      const bool has_list = !variants(bank, up, kind).empty();
      require(play_voice(engine, slot, kind, up, 100, true) == has_list, "play_voice disagrees with the bank");
    }
  }
  float buffer[2 * 256];
  mix_output(*engine.voices, buffer, 2);
  for (const float v : buffer) require(v >= -1.0f && v <= 1.0f, "mixed value outside [-1, 1]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t* rest = data + 1;
  const std::size_t rest_size = size - 1;
  std::size_t header_size = 0;
  while (header_size < rest_size && rest[header_size] != 0) ++header_size;
  const std::size_t body_start = header_size < rest_size ? header_size + 1 : rest_size;

  BankRequest request;
  request.has_raw_body = (flags & 1) != 0;
  if (flags & 2) request.x_bank = std::string_view(reinterpret_cast<const char*>(rest), header_size);
  request.body = std::span<const std::uint8_t>(rest + body_start, rest_size - body_start);

  require(set_bank(nullptr, request).error == "Native audio is unavailable.", "no engine must refuse");

  auto engine = engine_with_earlier_banks();
  std::vector<std::shared_ptr<const SoundBank>> before(engine->banks.banks.begin(), engine->banks.banks.end());
  const Status status = set_bank(engine.get(), request);

  std::size_t changed = 0, changed_slot = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (engine->banks.banks[i] != before[i]) ++changed, changed_slot = i;
  }
  if (!status) {
    require(!status.error.empty(), "a failure without a text");
    require(changed == 0, "a failed upload changed the table");
    return 0;
  }
  require(changed == 1, "a successful upload must install exactly one bank");
  check_bank(*engine, changed_slot, request.body.size());
  return 0;
}
