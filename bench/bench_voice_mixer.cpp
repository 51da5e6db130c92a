// The mixer's cost per output frame and the cost of starting a voice.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "audio/engine.h"
#include "summary_reporter.h"

namespace {

constexpr double DEVICE_RATE = 48000.0;
constexpr std::uint32_t CHANNELS = 2;
constexpr std::size_t FRAMES = 480;  // a 10 ms device buffer

// The seed is a copy, so the caller's sequence doesn't advance and equal seeds give equal blocks.
// A draw of 0.75 becomes 0.25.
SampleBlockRef noise_block(std::size_t length, std::uint64_t seed) {
  SampleBlock block;
  block.samples.resize(length);
  for (auto& s : block.samples) s = static_cast<float>(next_variation(seed) * 2.0 - 1.0) * 0.5f;
  return std::make_shared<const SampleBlock>(std::move(block));
}

// N voices of a switch bank at 44100 Hz with varied pitch, mixed into 48 kHz stereo.
void BM_MixOutput(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  auto list = make_voice_list();
  std::uint64_t seed = VARIATION_SEED;
  // One block of 1048576 samples is shared by all the voices.
  const auto block = noise_block(1 << 20, seed);
  for (std::size_t i = 0; i < voices; ++i) {
    const double pitch = 0.96 + 0.08 * next_variation(seed);
    // A draw of 0.5 gives pitch 1.0 and a step of 44100 / 48000 = 0.91875 samples per output
    // frame.
    add_voice(*list, Voice{block, 0.0, pitch * 44100.0 / DEVICE_RATE, 0.3f});
  }
  // Only the front voice is checked, so the margin must cover faster ones: with pitches from 0.96
  // to 1.04, another is at most about 568000 samples in when the front one passes 524288.
  const double restart_at = static_cast<double>(block->samples.size()) / 2;
  std::vector<float> buffer(FRAMES * CHANNELS);
  for (auto _ : state) {
    mix_output(*list, buffer, CHANNELS);
    benchmark::DoNotOptimize(buffer.data());
    // Keep every voice playing: rewind long before the end of the block.
    if (list->voices.front().position > restart_at)
      for (auto& v : list->voices) v.position = 0;
  }
  // With a voice gone, the time would belong to a smaller count than the label says.
  if (list->voices.size() != voices) state.SkipWithError("a voice ended during the benchmark");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * FRAMES));
}
BENCHMARK(BM_MixOutput)->Arg(1)->Arg(8)->Arg(48)->ArgName("voices");

// One play with variation on, in the steady state: the list is full, so each
// play evicts the oldest voice.
void BM_PlayVoice(benchmark::State& state) {
  auto engine = make_engine(make_voice_list(), static_cast<float>(DEVICE_RATE));
  SoundBank bank;
  bank.rate = 44100.0f;
  // Seeds 1 to 4 make four different variants of 0.1 s each.
  for (std::uint64_t v = 0; v < 4; ++v) bank.parts[part_slot(false, KeyKind::key)].push_back(noise_block(4410, v + 1));
  install_bank(engine->banks, std::string_view("mx-red"), std::move(bank));
  // Filled before timing, so the first timed plays don't find a short list.
  for (std::size_t i = 0; i < MAX_VOICES; ++i)
    play_voice(*engine, std::string_view("mx-red"), KeyKind::key, false, 45, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(play_voice(*engine, std::string_view("mx-red"), KeyKind::key, false, 45, true));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayVoice);

std::vector<std::string> summarize(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  std::vector<std::string> lines;
  char line[200];
  for (const auto& run : runs) {
    // Repetitions add aggregate rows such as mean and median, which would print as extra results.
    if (run.error_occurred || run.run_type != benchmark::BenchmarkReporter::Run::RT_Iteration) continue;
    // The adjusted time is per iteration in the run's own unit: 2 us becomes 2 * 1e9 / 1e6 = 2000
    // ns.
    const double cpu_ns = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                          benchmark::GetTimeUnitMultiplier(run.time_unit);
    const std::string name = run.benchmark_name();
    // Searching back from position 0 matches only a prefix. The argument follows the slash, so
    // "BM_MixOutput/voices:8" is printed as "voices:8".
    if (name.rfind("BM_MixOutput", 0) == 0) {
      // One iteration mixes FRAMES frames, so 4800 ns is 10 ns per frame, or 0.048% of a core at
      // 48000 frames a second.
      const double per_frame = cpu_ns / static_cast<double>(FRAMES);
      std::snprintf(line, sizeof line, "mix_output %-10s %7.2f ns per frame, %6.3f%% of one core at 48 kHz stereo",
                    name.substr(name.find('/') + 1).c_str(), per_frame, per_frame * DEVICE_RATE * 1e-9 * 100);
      lines.emplace_back(line);
    } else if (name == "BM_PlayVoice") {
      std::snprintf(line, sizeof line, "play_voice %7.1f ns per call (variation on, full list)", cpu_ns);
      lines.emplace_back(line);
    }
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) { return run_with_summary(argc, argv, summarize); }
