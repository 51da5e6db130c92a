#include "audio/engine.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "audio/latency_steps.h"
#include "platform/audio_output.h"
#include "platform/thread_name.h"

namespace {

using Report = Result<std::shared_ptr<AudioEngine>>;

// The product's own lines carry the same prefix as the stream's errors.
constexpr const char* RECOVERED_TEXT = "The audio output is back.";
constexpr const char* OPENED_LATE_TEXT = "The audio output is open.";

void write_audio_line(const std::string& text) {
  // One write, so lines from different threads do not interleave.
  std::cerr << ("audio: " + text + "\n") << std::flush;
}

// The first error of one stream, handed from the device's thread (which must
// not wait for anything) to the "audio-output" thread, which acts on it.
struct StreamLoss {
  std::mutex lock;
  std::condition_variable signalled;
  bool lost = false;
  std::string description;
};

void signal_loss(StreamLoss& loss, const std::string& description) {
  {
    std::lock_guard held(loss.lock);
    if (loss.lost) return;  // one stream, one loss: later errors say nothing new
    loss.lost = true;
    loss.description = description;
  }
  loss.signalled.notify_one();
}

// The loss's description once the stream failed; nothing when `limit` passed first.
std::optional<std::string> wait_for_loss(StreamLoss& loss, std::chrono::milliseconds limit) {
  std::unique_lock held(loss.lock);
  if (!loss.signalled.wait_for(held, limit, [&] { return loss.lost; })) return std::nullopt;
  return loss.description;
}

// One open stream: the device record that holds it and where its error goes.
struct OpenOutput {
  OutputDevice device;
  std::shared_ptr<StreamLoss> loss;
};

// Opens the default output with `request`, or with the device's own
// configuration when there is none yet; mixes `voices` into it.
Result<OpenOutput> open_output(const std::function<OutputDevice()>& open_device, std::optional<OutputConfig>& request,
                               const std::shared_ptr<VoiceList>& voices) {
  using Answer = Result<OpenOutput>;
  OpenOutput out;
  out.device = open_device();
  const auto config = out.device.open_default();
  if (!config) return Answer::fail(config.error);
  // The first output to open sets the request for good; one that fails to
  // start sets nothing, so the next device is asked with its own.
  OutputConfig asked = request.value_or(*config);
  if (!request && config->format != "F32") return Answer::fail("Unsupported audio format " + config->format + ".");
  out.loss = std::make_shared<StreamLoss>();
  OutputCallbacks callbacks;
  callbacks.render = [voices](std::span<float> buffer, std::uint32_t channels) {
    mix_output(*voices, buffer, channels);
  };
  callbacks.error = [loss = out.loss](const std::string& description) { signal_loss(*loss, description); };
  const auto started = out.device.start_stream(asked, std::move(callbacks));
  if (!started) return Answer::fail(started.error);
  request = asked;
  return Answer::ok(std::move(out));
}

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The paused output's wait: true once a voice is waiting for the stream.
bool wait_for_voice(AudioEngine& engine, std::chrono::milliseconds limit) {
  std::unique_lock held(engine.wake_lock);
  const bool woken = engine.wake.wait_for(held, limit, [&] { return engine.voice_waiting; });
  engine.voice_waiting = false;
  return woken;
}

// Pauses a stream that has been silent for the engine's idle time. `paused`
// is set before the voice list is looked at, under its lock: a voice added
// after that look finds it set and wakes this thread.
void pause_when_idle(AudioEngine& engine, const OpenOutput& output) {
  if (!output.device.pause || !output.device.resume) return;
  if (steady_ms() - engine.last_voice_ms.load() < engine.idle_pause_ms.load()) return;
  engine.paused.store(true);
  bool sounding = false;
  {
    std::lock_guard held(engine.voices->lock);
    sounding = !engine.voices->voices.empty();
  }
  if (sounding || steady_ms() - engine.last_voice_ms.load() < engine.idle_pause_ms.load() || !output.device.pause()) {
    engine.paused.store(false);
  }
  // A voice that came meanwhile has set voice_waiting: the next wait resumes at once.
}

// Starts a paused stream again; one that will not start is lost.
std::optional<std::string> resume_output(AudioEngine& engine, const OpenOutput& output) {
  engine.paused.store(false);
  const Status resumed = output.device.resume();
  if (resumed) return std::nullopt;
  return resumed.error;
}

// Drops the voices that were cut off: a key pressed before the loss must not
// sound seconds later when the stream is back.
void drop_voices(VoiceList& list) {
  std::lock_guard held(list.lock);
  list.voices.clear();
}

// The stream's underruns so far, added to those of the streams before it.
std::uint64_t count_underruns(AudioEngine& engine, const OpenOutput& output, std::uint64_t before) {
  const std::uint64_t total = before + (output.device.underruns ? output.device.underruns() : 0);
  engine.underruns.store(total);
  return total;
}

std::string latency_text(std::uint32_t frames, std::uint32_t rate) {
  const auto tenths = (std::uint64_t{frames} * 10000 + rate / 2) / rate;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " ms";
}

// What the "audio-output" thread holds for the life of the process.
struct OutputKeeper {
  AudioEngine& engine;
  std::function<OutputDevice()> open_device;
  ReopenPause pause;
  OutputChanged changed;
  std::optional<OutputConfig> request;  // none until an output opened: then the device's own configuration
  std::optional<LatencySteps> steps;    // from the first output on
  std::optional<OpenOutput> output;     // none while lost or not yet opened
  std::uint64_t earlier_underruns = 0;  // counted by the streams before this one
  // A latency change waiting for a moment with no voice sounding: reopening
  // the stream drops what it had buffered, which would cut a click short.
  std::optional<std::uint32_t> pending_frames;
};

// How often a pending latency change looks for a moment of silence.
constexpr std::chrono::milliseconds SILENCE_CHECK_INTERVAL{50};

bool voices_sounding(VoiceList& list) {
  std::lock_guard held(list.lock);
  return !list.voices.empty();
}

// One try to open the output with the request in force; a device library
// that throws is one more failed try.
Result<OpenOutput> try_to_open(OutputKeeper& keeper) {
  try {
    return open_output(keeper.open_device, keeper.request, keeper.engine.voices);
  } catch (...) {
    return Result<OpenOutput>::fail("the audio output could not be opened");
  }
}

void note_opened(OutputKeeper& keeper, OpenOutput opened) {
  AudioEngine& engine = keeper.engine;
  const auto now = std::chrono::steady_clock::now();
  if (!keeper.steps) {
    engine.rate.store(static_cast<float>(keeper.request->rate));
    keeper.steps = start_latency_steps(keeper.request->latency_frames, keeper.request->rate, now);
  }
  note_stream_start(*keeper.steps, now);
  engine.latency_frames.store(keeper.request->latency_frames);
  engine.paused.store(false);  // a new stream starts running
  keeper.output = std::move(opened);
}

// The output is gone: nothing plays until it opens again.
void note_lost(OutputKeeper& keeper, const std::string& line) {
  keeper.engine.live.store(false);
  drop_voices(*keeper.engine.voices);
  write_audio_line(line);
  if (keeper.changed) keeper.changed(false);
}

// Tries at once, then every AUDIO_REOPEN_INTERVAL, until the output opens.
void open_until_open(OutputKeeper& keeper) {
  const bool never_opened = !keeper.steps;
  for (bool first_try = true;; first_try = false) {
    if (!first_try) keeper.pause(AUDIO_REOPEN_INTERVAL);
    auto opened = try_to_open(keeper);
    if (!opened) continue;
    note_opened(keeper, std::move(*opened));
    // Said before it is live again, so whoever sees it live has the line too.
    write_audio_line(never_opened ? OPENED_LATE_TEXT : RECOVERED_TEXT);
    keeper.engine.live.store(true);
    if (keeper.changed) keeper.changed(true);
    return;
  }
}

// Closes the running stream and opens one with `frames`; false when that
// would not open, which leaves the output lost.
bool reopen_with(OutputKeeper& keeper, std::uint32_t frames, std::uint64_t underruns) {
  keeper.earlier_underruns = underruns;
  keeper.request->latency_frames = frames;
  keeper.output.reset();  // stops and releases the stream
  auto reopened = try_to_open(keeper);
  if (reopened) {
    note_opened(keeper, std::move(*reopened));
    return true;
  }
  note_lost(keeper, "The audio output could not be reopened with another latency.");
  return false;
}

// Waits up to a second for the stream to fail, or, paused, for a voice.
std::optional<std::string> wait_on_output(OutputKeeper& keeper) {
  AudioEngine& engine = keeper.engine;
  OpenOutput& output = *keeper.output;
  if (!engine.paused.load())
    return wait_for_loss(*output.loss, keeper.pending_frames ? SILENCE_CHECK_INTERVAL : UNDERRUN_CHECK_INTERVAL);
  if (wait_for_voice(engine, UNDERRUN_CHECK_INTERVAL)) {
    if (auto failed = resume_output(engine, output)) return failed;
    note_stream_start(*keeper.steps, std::chrono::steady_clock::now());
  }
  return wait_for_loss(*output.loss, std::chrono::milliseconds(0));
}

// For the life of the process: opens the output while there is none, watches
// the stream's underruns and waits for it to fail. Underruns and clean spells
// reopen it with another latency request; a failure is said and the output
// opened again.
[[noreturn]] void keep_output_open(OutputKeeper& keeper) {
  AudioEngine& engine = keeper.engine;
  for (;;) {
    if (!keeper.output) {
      open_until_open(keeper);
      continue;
    }
    const std::optional<std::string> loss = wait_on_output(keeper);
    const std::uint64_t underruns = count_underruns(engine, *keeper.output, keeper.earlier_underruns);
    if (loss) {
      keeper.earlier_underruns = underruns;
      keeper.pending_frames.reset();  // the next stream opens with the request in force
      keeper.output.reset();
      note_lost(keeper, *loss);
      continue;
    }
    // A paused stream has nothing to say about its latency.
    if (engine.paused.load()) continue;
    const LatencyChange change = note_underruns(*keeper.steps, underruns, std::chrono::steady_clock::now());
    const auto latency = [&] { return latency_text(change.frames, keeper.request->rate); };
    switch (change.kind) {
      case LatencyChange::Kind::none: break;
      case LatencyChange::Kind::at_ceiling:
        write_audio_line("The output still runs dry at " + latency() + ", the most it asks for; it stays there.");
        break;
      case LatencyChange::Kind::up:
        write_audio_line("The output ran dry " + std::to_string(underruns) + " times; its latency goes up to " +
                         latency() + ".");
        keeper.pending_frames = change.frames;
        break;
      case LatencyChange::Kind::down:
        write_audio_line("The output has played clean for a while; its latency comes back down to " + latency() + ".");
        keeper.pending_frames = change.frames;
        break;
    }
    if (keeper.pending_frames) {
      if (voices_sounding(*engine.voices)) continue;
      const std::uint32_t frames = *keeper.pending_frames;
      keeper.pending_frames.reset();
      reopen_with(keeper, frames, underruns);
      continue;
    }
    pause_when_idle(engine, *keeper.output);
  }
}

void run_output_thread(std::promise<Report> report, std::function<OutputDevice()> open_device, ReopenPause pause,
                       OutputChanged changed) {
  std::shared_ptr<AudioEngine> engine;
  std::optional<OpenOutput> first;
  std::optional<OutputConfig> request;
  std::string first_failure;
  try {
    name_this_thread("audio-output");
    auto voices = make_voice_list();
    auto opened = open_output(open_device, request, voices);
    if (opened)
      first = std::move(*opened);
    else
      first_failure = opened.error;
    engine = make_engine(std::move(voices), 0);
    engine->live.store(first.has_value());
  } catch (...) {
    // Dropping the promise unreported tells start-up the channel closed.
    return;
  }
  OutputKeeper keeper{*engine, std::move(open_device), std::move(pause), std::move(changed), std::move(request)};
  if (first) {
    note_opened(keeper, std::move(*first));
  } else {
    // Without an output the program still starts: keys go to the page's own
    // player, and the output opens as soon as the sound server is there.
    write_audio_line(first_failure);
  }
  report.set_value(Report::ok(engine));
  keep_output_open(keeper);
}

void sleep_between_tries(std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }

}  // namespace

std::shared_ptr<AudioEngine> make_engine(std::shared_ptr<VoiceList> voices, float device_rate) {
  auto engine = std::make_shared<AudioEngine>();
  engine->voices = std::move(voices);
  engine->rate = device_rate;
  engine->last_voice_ms = steady_ms();  // idle from here
  return engine;
}

Result<std::shared_ptr<AudioEngine>> start_engine_on(std::function<OutputDevice()> open_device, ReopenPause pause,
                                                     OutputChanged changed) {
  if (!pause) pause = sleep_between_tries;
  std::promise<Report> report;
  std::future<Report> answer = report.get_future();
  try {
    std::thread(run_output_thread, std::move(report), std::move(open_device), std::move(pause), std::move(changed))
        .detach();
  } catch (const std::system_error& error) {
    return Report::fail(error.what());
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Report::fail("receiving on a closed channel");
  }
}

Result<std::shared_ptr<AudioEngine>> start_engine(OutputChanged changed) {
  return start_engine_on(default_output_device, {}, std::move(changed));
}

void note_voice_started(AudioEngine& engine) {
  engine.last_voice_ms.store(steady_ms());
  if (!engine.paused.load()) return;
  {
    std::lock_guard held(engine.wake_lock);
    engine.voice_waiting = true;
  }
  engine.wake.notify_one();
}
