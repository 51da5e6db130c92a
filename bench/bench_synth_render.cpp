// Render time of the native synthesis: one switch's bank (the selected
// sound) and every sound's (all 224 buffers), as the program prepares them.

#include <benchmark/benchmark.h>

#include "synth/bank.h"
#include "synth/catalogue.h"

namespace {

constexpr double OUTPUT_RATE = 48000;

// A fresh renderer each time: a bank made for a newly selected sound starts
// with no noise tables.
void RenderOneSwitch(benchmark::State& state) {
  const synth::Sound& sound = synth::catalogue()[*synth::sound_position("mx-blue")];
  for (auto _ : state) {
    synth::BankRenderer renderer;
    benchmark::DoNotOptimize(synth::render_bank(renderer, sound, OUTPUT_RATE));
  }
}
BENCHMARK(RenderOneSwitch)->Unit(benchmark::kMillisecond);

// The same with the noise tables already made, as a renderer kept from one
// selection to the next has them.
void RenderOneSwitchWarm(benchmark::State& state) {
  const synth::Sound& sound = synth::catalogue()[*synth::sound_position("mx-blue")];
  synth::BankRenderer renderer;
  benchmark::DoNotOptimize(synth::render_bank(renderer, sound, OUTPUT_RATE));
  for (auto _ : state) benchmark::DoNotOptimize(synth::render_bank(renderer, sound, OUTPUT_RATE));
}
BENCHMARK(RenderOneSwitchWarm)->Unit(benchmark::kMillisecond);

void RenderAllSounds(benchmark::State& state) {
  for (auto _ : state) {
    synth::BankRenderer renderer;
    for (const synth::Sound& sound : synth::catalogue())
      benchmark::DoNotOptimize(synth::render_bank(renderer, sound, OUTPUT_RATE));
  }
}
BENCHMARK(RenderAllSounds)->Unit(benchmark::kMillisecond);

}  // namespace
