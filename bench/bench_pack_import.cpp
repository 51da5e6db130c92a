// Import of a single-file Vorbis pack of about 10 MB (205 s of stereo noise at
// 44.1 kHz, sox's best Vorbis quality, which keeps noise near 10 MB): decoded,
// resampled to 48 kHz, sliced for every key. Target: at most 2 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "packs/pack_import.h"
#include "support/temp_folder.h"

namespace {

const PackFiles& ten_megabyte_pack() {
  static TempFolder folder;
  static const PackFiles files =
      [] {
        const auto pack = folder.path / "Noise";
        std::filesystem::create_directories(pack);
        const std::string command =
            "sox -q -n -r 44100 -c 2 -C 10 '" + (pack / "sound.ogg").string() + "' synth 205 whitenoise vol 0.5";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("sox could not make the pack");
        // Every key 1 to 88 a 150 ms stretch, two seconds apart.
        std::string defines;
        for (int key = 1; key <= 88; ++key)
          defines +=
              (key > 1 ? "," : "") + ("\"" + std::to_string(key) + "\":[" + std::to_string(key * 2000) + ",150]");
        std::ofstream(pack / "config.json")
            << R"({"name":"Noise","key_define_type":"single","sound":"sound.ogg","defines":{)" << defines << "}}";
        Result<PackFiles> read = read_pack_path(pack);
        if (!read) throw std::runtime_error(read.error);
        return *read;
      }();
  return files;
}

void ImportVorbisPack(benchmark::State& state) {
  const PackFiles& files = ten_megabyte_pack();
  for (auto _ : state) {
    Result<Pack> pack = import_pack(files, 48000, nullptr);
    if (!pack) state.SkipWithError(pack.error.c_str());
    benchmark::DoNotOptimize(pack);
  }
  state.counters["pack_MB"] = double(files.total_bytes) / 1e6;
}
BENCHMARK(ImportVorbisPack)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
