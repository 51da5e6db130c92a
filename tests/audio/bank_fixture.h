#pragma once
// Building `set_bank` requests and engines without a device.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/bank_upload.h"
#include "audio/engine.h"

#include <nlohmann/json.hpp>

// Samples as the page sends them: little-endian 32-bit floats.
inline std::vector<std::uint8_t> sample_bytes(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes;
  for (const float sample : samples) {
    const auto bits = std::bit_cast<std::uint32_t>(sample);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  return bytes;
}

struct Upload {
  std::optional<std::string> header;
  std::vector<std::uint8_t> body;
  bool raw = true;

  BankRequest request() const {
    BankRequest r;
    r.has_raw_body = raw;
    r.body = body;
    if (header) r.x_bank = *header;
    return r;
  }
};

inline Upload upload(std::string header, std::vector<float> samples = {}) {
  return Upload{std::move(header), sample_bytes(samples), true};
}

inline std::shared_ptr<AudioEngine> test_engine(float device_rate = 48000.0f) {
  return make_engine(make_voice_list(), device_rate);
}

// Installs a bank built from the given variants, each a (up, kind, samples) triple.
struct Variant {
  bool up;
  std::string kind;
  std::vector<float> samples;
};

inline Status install(AudioEngine& engine, const std::string& sound, float rate, const std::vector<Variant>& parts,
                      double up_pitch = 1.0) {
  nlohmann::json layout{{"sound", sound}, {"rate", rate}, {"upPitch", up_pitch}, {"parts", nlohmann::json::array()}};
  std::vector<float> all;
  for (const auto& part : parts) {
    layout["parts"].push_back({part.up, part.kind, part.samples.size()});
    all.insert(all.end(), part.samples.begin(), part.samples.end());
  }
  const Upload u = upload(layout.dump(), all);
  return set_bank(&engine, u.request());
}
