// The latency the engine gets from the default output device, next to the
// library's minimum, and the device period (frames per callback).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/engine.h"
#include "platform/audio_output.h"
#include "summary_reporter.h"

namespace {

// BM_OutputLatency fills this in one assignment once the stream has been timed, and summarize
// reads it afterwards. When the engine can't start, opened stays false.
struct Measured {
  bool opened = false;
  double rate = 0;
  std::uint32_t minimum_frames = 0;
  std::uint32_t stream_frames = 0;
  double period_frames = 0;  // mean frames per callback once the stream runs steadily
  std::uint32_t largest_frames = 0;
};

// Written in the audio callback and read by the benchmark thread, hence atomics. Relaxed order is
// enough because no other data is published through them.
struct CallbackWatch {
  std::atomic<std::uint64_t> callbacks{0};
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint32_t> largest{0};
};
Measured measured;

// The engine's own start-up over the default device; the device record is
// wrapped only to watch the buffer sizes and keep a handle on its latency.
void BM_OutputLatency(benchmark::State& state) {
  // The wrapped callback holds its own reference, so the counters live as long as it does.
  auto watch = std::make_shared<CallbackWatch>();
  std::function<OutputLatency()> latency;
  const auto engine = start_engine_on([&latency, watch] {
    OutputDevice device = default_output_device();
    latency = device.latency;
    // Copied before the member is replaced, so the wrapper can still reach the device's own start.
    auto start = device.start_stream;
    device.start_stream = [start, watch](const OutputConfig& config, OutputCallbacks callbacks) {
      auto render = std::move(callbacks.render);
      callbacks.render = [render, watch](std::span<float> buffer, std::uint32_t channels) {
        // The buffer holds the samples of every channel: 960 floats in 2 channels are 480 frames.
        const auto frames = static_cast<std::uint32_t>(buffer.size() / channels);
        watch->callbacks.fetch_add(1, std::memory_order_relaxed);
        watch->frames.fetch_add(frames, std::memory_order_relaxed);
        // A plain load and store keeps the maximum only while callbacks don't overlap.
        if (frames > watch->largest.load(std::memory_order_relaxed))
          watch->largest.store(frames, std::memory_order_relaxed);
        render(buffer, channels);
      };
      return start(config, std::move(callbacks));
    };
    return device;
  });
  if (!engine) {
    state.SkipWithError(("no output device: " + engine.error).c_str());
    // After SkipWithError the loop runs zero times; measured stays unopened, which summarize
    // reports.
    for (auto _ : state) {
    }
    return;
  }
  // A freshly started sound server can hold a new stream back for a moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both the latency figure and a first callback are needed. At the deadline it goes on
  // regardless, so figures may then be 0.
  while ((latency().stream_frames == 0 || watch->callbacks.load() == 0) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first, larger fill
  const std::uint64_t callbacks_before = watch->callbacks.load();
  const std::uint64_t frames_before = watch->frames.load();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint64_t callbacks = watch->callbacks.load() - callbacks_before;
  // Differences over one second leave out the start-up: 100 callbacks with 48000 frames give 480.
  // No callbacks give 0, not a division by zero.
  const double period = callbacks ? static_cast<double>(watch->frames.load() - frames_before) / callbacks : 0.0;

  OutputLatency figures;
  for (auto _ : state) {
    figures = latency();
    benchmark::DoNotOptimize(figures);
  }
  // Values follow the field order of Measured. The largest buffer covers the whole stream, first
  // fill included, unlike the mean.
  measured = {true, (*engine)->rate, figures.minimum_frames, figures.stream_frames, period, watch->largest.load()};
  state.counters["rate"] = measured.rate;
  state.counters["min_frames"] = figures.minimum_frames;
  state.counters["stream_frames"] = figures.stream_frames;
  state.counters["period_frames"] = measured.period_frames;
}
// One iteration keeps the library from calling the function again, with its waits, to find an
// iteration count.
BENCHMARK(BM_OutputLatency)->Iterations(1)->UseRealTime();

std::vector<std::string> summarize(const std::vector<benchmark::BenchmarkReporter::Run>&) {
  if (!measured.opened) return {"output latency: no output device"};
  // Needs a nonzero rate, so it comes after the opened check: 480 frames at 48000 Hz are 10 ms.
  const auto ms = [](std::uint32_t frames) { return 1000.0 * frames / measured.rate; };
  char line[200];
  std::vector<std::string> lines;
  std::snprintf(line, sizeof line, "output latency: library minimum %u frames (%.1f ms) at %.0f Hz, requested",
                measured.minimum_frames, ms(measured.minimum_frames), measured.rate);
  lines.emplace_back(line);
  std::snprintf(line, sizeof line, "output latency: stream reports %u frames (%.1f ms)", measured.stream_frames,
                ms(measured.stream_frames));
  lines.emplace_back(line);
  // The mean is converted by hand because ms takes whole frames and would drop its fraction.
  std::snprintf(line, sizeof line, "device period: %.0f frames per callback on average (%.1f ms); largest %u (%.1f ms)",
                measured.period_frames, 1000.0 * measured.period_frames / measured.rate, measured.largest_frames,
                ms(measured.largest_frames));
  lines.emplace_back(line);
  return lines;
}

}  // namespace

int main(int argc, char** argv) { return run_with_summary(argc, argv, summarize); }
