// Writes every variant of every sound as the native renderer makes it
// (render_variants: levelled, lead-in cut, tails kept; originals at 44100 Hz)
// for bench/agreement to set beside the browser engines' renders:
//   synth_dump OUT_PREFIX   ->  OUT_PREFIX.f32 (little-endian float32, parts
//   back to back) and OUT_PREFIX.json (one entry per part, in file order).
// Each file is written beside its place and renamed into it, so a failed run
// leaves no half-written output.

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "synth/bank.h"
#include "synth/catalogue.h"

namespace {

constexpr double ORIGINAL_RATE = 44100;

bool write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  static_assert(std::endian::native == std::endian::little, "the dump is little-endian float32");
  if (argc != 2) {
    std::fprintf(stderr, "usage: synth_dump OUT_PREFIX\n");
    return 2;
  }
  const std::string prefix = argv[1];
  synth::BankRenderer renderer;
  nlohmann::json index = nlohmann::json::array();
  std::vector<float> data;
  for (const synth::Sound& sound : synth::catalogue()) {
    const synth::RenderedBank bank = synth::render_variants(renderer, sound, ORIGINAL_RATE);
    for (const synth::BankPart& part : bank.parts) {
      index.push_back({{"sound", sound.id},
                       {"phase", part.phase == synth::Phase::down ? "down" : "up"},
                       {"kind", key_kind_name(part.kind)},
                       {"seed", part.seed},
                       {"rate", bank.rate},
                       {"offset", data.size()},
                       {"frames", part.samples.size()}});
      data.insert(data.end(), part.samples.begin(), part.samples.end());
    }
  }
  const std::string text = index.dump();
  if (!write_file(prefix + ".f32", data.data(), data.size() * sizeof(float)) ||
      !write_file(prefix + ".json", text.data(), text.size())) {
    std::fprintf(stderr, "synth_dump: cannot write %s.f32 / .json\n", prefix.c_str());
    return 1;
  }
  return 0;
}
