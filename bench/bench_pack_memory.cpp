// What a selected sound pack costs the tray: the heap it holds once loaded
// from its folder and installed as a bank, against its decoded 16-bit audio.
// Target: the audio plus at most 1 MB.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>

#include "audio/bank_table.h"
#include "audio/sound_rendering.h"
#include "packs/pack_store.h"
#include "support/temp_folder.h"

namespace {

// A stereo pack at 48 kHz: one 30 s recording (about 5.5 MB decoded), 104
// keys, each a 150 ms press and an 80 ms release of it.
Pack recorded_pack() {
  Pack pack;
  pack.name = "Memory";
  pack.channels = 2;
  pack.rate = 48000;
  pack.clips.emplace_back(std::size_t{30} * 48000 * 2, std::int16_t{100});
  for (std::uint32_t key = 1; key <= 104; ++key) {
    const std::uint32_t begin = key * 13000;
    pack.keys[pack_key_word({key, key > 80, false})] = {PackSlice{0, begin, 7200}, PackSlice{0, begin + 7200, 3840}};
  }
  pack.fallback = pack.keys.begin()->second;
  return pack;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_SelectedPackHeap(benchmark::State& state) {
  TempFolder folder;
  const Result<PackInfo> stored = store_pack(folder.path, recorded_pack());
  if (!stored) {
    state.SkipWithError(stored.error.c_str());
    return;
  }
  std::size_t audio = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    BankTable table;
    const std::size_t before = heap_in_use();
    Result<Pack> pack = load_pack(folder.path, stored->id);
    if (!pack) {
      state.SkipWithError(pack.error.c_str());
      return;
    }
    audio = 0;
    for (const auto& clip : pack->clips) audio += clip.size() * sizeof(std::int16_t);
    install_bank(table, stored->id, pack_bank(std::move(*pack)));
    held = heap_in_use() - before;
    benchmark::DoNotOptimize(table);
  }
  state.counters["audio_MB"] = static_cast<double>(audio) / 1e6;
  state.counters["extra_KB"] = (static_cast<double>(held) - static_cast<double>(audio)) / 1e3;
  std::printf("selected pack: %.2f MB of audio, %.1f KB more (target: at most 1000 KB)\n",
              static_cast<double>(audio) / 1e6, (static_cast<double>(held) - static_cast<double>(audio)) / 1e3);
}
BENCHMARK(BM_SelectedPackHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
