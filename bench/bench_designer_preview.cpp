// From a slider's release to its sound: the designer's draft rendered
// natively (every variant, as a key will want them) and its key press asked
// of the mixer. Target: 50 ms on a slow machine.

#include <benchmark/benchmark.h>

#include <memory>

#include "audio/engine.h"
#include "audio/sound_rendering.h"
#include "synth/catalogue.h"
#include "synth/recipe.h"

namespace {

void draft_to_sound(benchmark::State& state, const char* base) {
  // No device: the voice is queued as the mixer would take it.
  const auto engine = make_engine(make_voice_list(), 48000.0f);
  synth::BankRenderer renderer;
  synth::Recipe recipe = synth::recipe_of(synth::catalogue()[*synth::sound_position(base)]);
  double nudge = 0;
  for (auto _ : state) {
    // A slider moved: the first number changes each time, so nothing is reused.
    recipe.numbers[0] = synth::clamp_to_limit(recipe.kind, 0, recipe.numbers[0] + (nudge += 0.001));
    render_into(*engine, renderer, DRAFT_SOUND, recipe);
    benchmark::DoNotOptimize(play_voice(*engine, DRAFT_SOUND, KeyKind::key, false, 50, true));
  }
  state.SetLabel("release to sound, target <= 50 ms");
}

}  // namespace

BENCHMARK_CAPTURE(draft_to_sound, switch_with_click_and_ring, "spring")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draft_to_sound, plain_switch, "mx-red")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draft_to_sound, original, "typewriter")->Unit(benchmark::kMillisecond);
