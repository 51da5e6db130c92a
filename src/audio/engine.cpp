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
  if (!request) {
    if (config->format != "F32") return Answer::fail("Unsupported audio format " + config->format + ".");
    request = *config;
  }
  out.loss = std::make_shared<StreamLoss>();
  OutputCallbacks callbacks;
  callbacks.render = [voices](std::span<float> buffer, std::uint32_t channels) {
    mix_output(*voices, buffer, channels);
  };
  callbacks.error = [loss = out.loss](const std::string& description) { signal_loss(*loss, description); };
  const auto started = out.device.start_stream(*request, std::move(callbacks));
  if (!started) return Answer::fail(started.error);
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

// For the life of the process: watches the stream's underruns and waits for
// it to fail. Too many underruns reopen it with a larger latency request; a
// failure is said and the output reopened with the request in force, at once
// and then every AUDIO_REOPEN_INTERVAL until it opens.
[[noreturn]] void keep_output_open(AudioEngine& engine, OpenOutput output,
                                   const std::function<OutputDevice()>& open_device, OutputConfig request,
                                   const ReopenPause& pause) {
  std::optional<OutputConfig> same_request = request;
  LatencySteps steps = start_latency_steps(request.latency_frames, request.rate, std::chrono::steady_clock::now());
  note_stream_start(steps, std::chrono::steady_clock::now());
  std::uint64_t earlier_underruns = 0;  // counted by the streams before this one
  for (;;) {
    std::optional<std::string> loss;
    if (engine.paused.load()) {
      if (wait_for_voice(engine, UNDERRUN_CHECK_INTERVAL)) {
        loss = resume_output(engine, output);
        note_stream_start(steps, std::chrono::steady_clock::now());
      }
      if (!loss) loss = wait_for_loss(*output.loss, std::chrono::milliseconds(0));
    } else {
      loss = wait_for_loss(*output.loss, UNDERRUN_CHECK_INTERVAL);
    }
    if (loss) {
      engine.live.store(false);
      write_audio_line(*loss);
    }
    const std::uint64_t underruns = count_underruns(engine, output, earlier_underruns);
    if (!loss) {
      const auto larger = note_underruns(steps, underruns, std::chrono::steady_clock::now());
      if (!larger) {
        if (!engine.paused.load()) pause_when_idle(engine, output);
        continue;
      }
      write_audio_line("The output ran dry " + std::to_string(underruns) + " times; its latency goes up to " +
                       latency_text(*larger, request.rate) + ".");
      same_request->latency_frames = *larger;
    }
    earlier_underruns = underruns;
    engine.paused.store(false);  // the next stream starts running
    output = OpenOutput();       // stops and releases the stream
    if (loss) drop_voices(*engine.voices);
    for (bool first_try = true;; first_try = false) {
      if (!first_try) pause(AUDIO_REOPEN_INTERVAL);
      try {
        auto reopened = open_output(open_device, same_request, engine.voices);
        if (reopened) {
          output = std::move(*reopened);
          break;
        }
      } catch (...) {
        // A device library that throws is one more failed try.
      }
      if (first_try && !loss) {
        // The larger stream would not open: from here on this is a loss.
        engine.live.store(false);
        drop_voices(*engine.voices);
        write_audio_line("The audio output could not be reopened with a larger latency.");
      }
    }
    engine.latency_frames.store(same_request->latency_frames);
    note_stream_start(steps, std::chrono::steady_clock::now());
    // Said before it is live again, so whoever sees it live has the line too.
    if (!engine.live.load()) write_audio_line(RECOVERED_TEXT);
    engine.live.store(true);
  }
}

void run_output_thread(std::promise<Report> report, const std::function<OutputDevice()>& open_device,
                       const ReopenPause& pause) {
  std::shared_ptr<AudioEngine> engine;
  OpenOutput output;
  std::optional<OutputConfig> request;
  try {
    name_this_thread("audio-output");
    auto voices = make_voice_list();
    auto opened = open_output(open_device, request, voices);
    if (!opened) return report.set_value(Report::fail(opened.error));
    output = std::move(*opened);
    engine = make_engine(std::move(voices), static_cast<float>(request->rate));
    engine->latency_frames.store(request->latency_frames);
    report.set_value(Report::ok(engine));
  } catch (...) {
    // Dropping the promise unreported tells start-up the channel closed.
    return;
  }
  keep_output_open(*engine, std::move(output), open_device, *request, pause);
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

Result<std::shared_ptr<AudioEngine>> start_engine_on(std::function<OutputDevice()> open_device, ReopenPause pause) {
  if (!pause) pause = sleep_between_tries;
  std::promise<Report> report;
  std::future<Report> answer = report.get_future();
  try {
    std::thread(run_output_thread, std::move(report), std::move(open_device), std::move(pause)).detach();
  } catch (const std::system_error& error) {
    return Report::fail(error.what());
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return Report::fail("receiving on a closed channel");
  }
}

Result<std::shared_ptr<AudioEngine>> start_engine() { return start_engine_on(default_output_device); }

void note_voice_started(AudioEngine& engine) {
  engine.last_voice_ms.store(steady_ms());
  if (!engine.paused.load()) return;
  {
    std::lock_guard held(engine.wake_lock);
    engine.voice_waiting = true;
  }
  engine.wake.notify_one();
}
