// The keyboard listener's costs: the hook callback's work (count, pack, push),
// the dispatcher's work per key (and its quiet check), and how long a key waits from its push to the
// return of play_voice while saves keep taking the settings lock.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "keyboard/key_sender_slot.h"
#include "keyboard/keystroke_dispatcher.h"
#include "support/temp_folder.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr KeyMessage KEY_A{0x1E, false, false};
constexpr KeyMessage KEY_A_UP{0x1E, false, true};

// The process slot, filled once, drained by a thread of its own so the queue
// stays short however long the benchmark runs.
void fill_process_slot_once() {
  static const bool filled = [] {
    KeyChannel channel = make_key_channel();
    publish_sender(process_key_slot(), channel.sender);
    std::thread([receiver = channel.receiver] {
      while (receive_key(receiver)) {
      }
    }).detach();
    return true;
  }();
  (void)filled;
}

// What the hook callback does per notification once the OS has called it,
// with the dispatcher asleep on the queue as it is between keystrokes: every
// push also wakes it.
void BM_HookPath(benchmark::State& state) {
  fill_process_slot_once();
  bool up = false;
  for (auto _ : state) {
    count_hook_event();
    forward_hook_key(up ? KEY_A_UP : KEY_A);
    up = !up;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookPath);

// The same work with nobody asleep on the queue (a busy dispatcher): count,
// pack and push alone. The queue is drained outside the timing.
void BM_HookPathBusyReader(benchmark::State& state) {
  KeySenderSlot slot;
  KeyChannel channel = make_key_channel();
  publish_sender(slot, channel.sender);
  std::size_t queued = 0;
  bool up = false;
  for (auto _ : state) {
    count_hook_event();
    send_through_slot(slot, up ? KEY_A_UP : KEY_A);
    up = !up;
    if (++queued == 65536) {
      state.PauseTiming();
      for (; queued > 0; --queued) receive_key(channel.receiver);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookPathBusyReader);

std::shared_ptr<Shared> unfocused_shared() {
  auto shared = std::make_shared<Shared>();
  shared->window_focused = false;
  return shared;
}

KeystrokeDispatcher bench_dispatcher(std::shared_ptr<Shared> shared) {
  const bool has_engine = shared->audio != nullptr;
  KeystrokeDispatcher dispatcher = make_keystroke_dispatcher(
      std::move(shared),
      [](std::string_view, const std::string& payload) { benchmark::DoNotOptimize(payload.data()); });
  // Without an output device, a stand-in that returns at once.
  if (!has_engine) dispatcher.play = [](std::string_view, KeyMessage, KeyKind, bool, double, bool) { return true; };
  return dispatcher;
}

// A transition that passes every filter: settings copy, naming, play, payload, emit.
void BM_DispatchKey(benchmark::State& state) {
  KeystrokeDispatcher dispatcher = bench_dispatcher(unfocused_shared());
  bool up = false;
  for (auto _ : state) {
    dispatch_key(dispatcher, up ? KEY_A_UP : KEY_A);
    up = !up;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchKey);

// An auto-repeat, dropped by the held-key set before anything else happens.
void BM_DispatchRepeat(benchmark::State& state) {
  KeystrokeDispatcher dispatcher = bench_dispatcher(unfocused_shared());
  dispatch_key(dispatcher, KEY_A);
  for (auto _ : state) dispatch_key(dispatcher, KEY_A);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchRepeat);

// The quiet check each key pays: one relaxed load of the flag the main thread
// keeps, never a question to the window system.
void BM_QuietCheck(benchmark::State& state) {
  const auto shared = unfocused_shared();
  for (auto _ : state) benchmark::DoNotOptimize(shared->quiet.load(std::memory_order_relaxed));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuietCheck);

// A key while a full-screen app is in front: held-key set, naming and the
// settings copy, then dropped at the flag, with no sound and no event.
void BM_DispatchKeyWhileQuiet(benchmark::State& state) {
  const auto shared = unfocused_shared();
  shared->quiet = true;
  KeystrokeDispatcher dispatcher = bench_dispatcher(shared);
  bool up = false;
  for (auto _ : state) {
    dispatch_key(dispatcher, up ? KEY_A_UP : KEY_A);
    up = !up;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchKeyWhileQuiet);

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

// Push to play_voice's return through the real queue and dispatcher thread, one
// transition every 200 us. With range(0) = 1 a save (file write and rename under
// the settings lock) starts every 5 ms, as when the volume slider is dragged.
// Uses the real engine when the output device opens, a stand-in that returns
// at once otherwise.
void BM_PushToPlayLatency(benchmark::State& state) {
  constexpr int TRANSITIONS = 5000;
  const bool saving = state.range(0) == 1;
  auto shared = unfocused_shared();
  TempFolder folder;
  shared->settings.path = folder.path / "settings.json";
  if (auto engine = start_engine()) shared->audio = *engine;
  state.SetLabel(shared->audio ? "play_voice on the output device" : "no output device: play_voice stand-in");

  for (auto _ : state) {
    std::vector<Clock::time_point> pushed(TRANSITIONS), played(TRANSITIONS);
    std::atomic<int> played_count{0};
    KeystrokeDispatcher dispatcher = bench_dispatcher(shared);
    dispatcher.play = [inner = dispatcher.play, &played, &played_count](std::string_view sound, KeyMessage key,
                                                                        KeyKind kind, bool up, double volume,
                                                                        bool variation) {
      const bool started = inner(sound, key, kind, up, volume, variation);
      played[played_count.load(std::memory_order_relaxed)] = Clock::now();
      played_count.fetch_add(1, std::memory_order_release);
      return started;
    };

    std::atomic<bool> stop{false};
    int saves = 0;
    std::thread saver([&] {
      bool variation = false;
      while (saving && !stop.load()) {
        variation = !variation;
        update_settings(shared->settings, {{"variation", variation}}, {});
        ++saves;
        std::this_thread::sleep_for(5ms);
      }
    });
    KeyChannel channel = make_key_channel();
    std::thread thread(run_keystroke_dispatcher, std::move(dispatcher), std::move(channel.receiver));
    const auto start = Clock::now();
    for (int i = 0; i < TRANSITIONS; ++i) {
      std::this_thread::sleep_until(start + i * 200us);
      pushed[i] = Clock::now();
      send_key(channel.sender, pack_key_message(i % 2 ? KEY_A_UP : KEY_A));
    }
    channel.sender = {};
    thread.join();
    stop = true;
    saver.join();

    std::vector<double> micros;
    for (int i = 0; i < played_count.load(std::memory_order_acquire); ++i)
      micros.push_back(std::chrono::duration<double, std::micro>(played[i] - pushed[i]).count());
    if (micros.size() != TRANSITIONS) {
      state.SkipWithError("a transition did not reach play_voice");
      break;
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
    state.counters["saves"] = saves;
  }
}
BENCHMARK(BM_PushToPlayLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
