// What a `set_bank` upload costs the main thread, where it runs: a real bank
// (ten variants of at most 0.35 s at 44.1 kHz, about 0.6 MB) and a body at
// the channel's 16 MiB limit.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/bank_upload.h"
#include "shell/page_channel.h"

namespace {

struct Upload {
  std::vector<std::uint8_t> body;
  std::string layout;
};

// `variants` parts of `samples` samples each, as the page sends them.
Upload upload_of(std::size_t variants, std::size_t samples) {
  Upload upload;
  upload.body.resize(variants * samples * 4);
  for (std::size_t i = 0; i < variants * samples; ++i) {
    const float value = static_cast<float>(i % 200) / 200.0f - 0.5f;
    std::memcpy(upload.body.data() + 4 * i, &value, 4);
  }
  upload.layout = R"({"sound":"cream","rate":44100,"parts":[)";
  const char* kinds[] = {"key", "key", "key", "key", "space", "large", "key", "key", "space", "large"};
  for (std::size_t v = 0; v < variants; ++v) {
    if (v > 0) upload.layout += ",";
    upload.layout +=
        std::string("[") + (v >= 6 ? "true" : "false") + ",\"" + kinds[v % 10] + "\"," + std::to_string(samples) + "]";
  }
  upload.layout += "]}";
  return upload;
}

void parse(benchmark::State& state, const Upload& upload) {
  BankRequest request;
  request.has_raw_body = true;
  request.body = upload.body;
  request.x_bank = upload.layout;
  for (auto _ : state) {
    auto parsed = parse_bank_upload(request);
    if (!parsed) state.SkipWithError(parsed.error.c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * upload.body.size()));
}

void BM_ParseRealBank(benchmark::State& state) { parse(state, upload_of(10, 15435)); }
BENCHMARK(BM_ParseRealBank)->Unit(benchmark::kMillisecond);

void BM_ParseBodyAtTheLimit(benchmark::State& state) { parse(state, upload_of(10, COMMAND_BODY_LIMIT / 40)); }
BENCHMARK(BM_ParseBodyAtTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
