// The default output device through cubeb, which follows the system default
// when the user switches outputs (PulseAudio first, then JACK, ALSA, sndio).

#include <cubeb/cubeb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/audio_output.h"
#include "realtime_linux.h"

namespace {

constexpr const char* NO_DEVICE = "No audio output device was found.";

std::string cubeb_error_text(int code) {
  switch (code) {
    case CUBEB_ERROR_INVALID_FORMAT: return "unsupported stream format";
    case CUBEB_ERROR_INVALID_PARAMETER: return "invalid stream parameters";
    case CUBEB_ERROR_NOT_SUPPORTED: return "not supported by the audio backend";
    case CUBEB_ERROR_DEVICE_UNAVAILABLE: return "the device is unavailable";
    default: return "unclassified error " + std::to_string(code);
  }
}

// The library context and its one stream. The stream is stopped and destroyed
// before the callbacks it calls.
struct CubebOutput {
  cubeb* context = nullptr;
  cubeb_stream* stream = nullptr;
  std::uint32_t channels = 0;
  std::uint32_t minimum_latency = 0;
  std::uint32_t rate = 0;
  std::uint32_t request_frames = 0;
  // Since the stream last started playing: when, and how many frames it was
  // given. The device thread's own.
  std::chrono::steady_clock::time_point playing_since;
  std::uint64_t frames_given = 0;
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> restarted{false};     // the next callback starts the underrun count afresh
  std::atomic<pid_t> callback_thread{0};  // the library's thread that calls on_data
  OutputCallbacks callbacks;

  CubebOutput() = default;
  CubebOutput(const CubebOutput&) = delete;
  CubebOutput& operator=(const CubebOutput&) = delete;
  ~CubebOutput() {
    if (stream) {
      cubeb_stream_stop(stream);
      cubeb_stream_destroy(stream);
    }
    if (context) cubeb_destroy(context);
  }
};

// The server starts a stream once it holds a whole request, and from then on
// plays `rate` frames a second of what it was given. When more time has
// passed since than the frames given last (with half a request to spare for
// the clocks' jitter), it ran dry before this callback: an underrun. It then
// waits for a whole request again, and so does the count.
void count_underrun(CubebOutput& out, std::chrono::steady_clock::time_point now, long frames) {
  const auto given = static_cast<std::uint64_t>(frames);
  if (out.frames_given >= out.request_frames) {
    const auto played = std::chrono::duration_cast<std::chrono::microseconds>(now - out.playing_since);
    const auto lasted = static_cast<std::uint64_t>(played.count()) * out.rate / 1000000;
    if (lasted <= out.frames_given + out.request_frames / 2) {
      out.frames_given += given;
      return;
    }
    out.underruns.fetch_add(1, std::memory_order_relaxed);
    out.frames_given = 0;
  }
  out.frames_given += given;
  if (out.frames_given >= out.request_frames) out.playing_since = now;
}

long on_data(cubeb_stream*, void* user, const void*, void* output, long frames) {
  auto& out = *static_cast<CubebOutput*>(user);
  if (out.callback_thread.load(std::memory_order_relaxed) == 0)
    out.callback_thread.store(gettid(), std::memory_order_release);
  // A stream started again after a pause waits for a whole request again.
  if (out.restarted.exchange(false, std::memory_order_acquire)) out.frames_given = 0;
  count_underrun(out, std::chrono::steady_clock::now(), frames);
  const auto samples = static_cast<std::size_t>(frames) * out.channels;
  out.callbacks.render(std::span<float>(static_cast<float*>(output), samples), out.channels);
  return frames;
}

void on_state(cubeb_stream*, void* user, cubeb_state state) {
  if (state != CUBEB_STATE_ERROR) return;
  auto& out = *static_cast<CubebOutput*>(user);
  out.failed = true;
  if (out.callbacks.error) out.callbacks.error("the output stream stopped after a device error");
}

// The library fills the stream's first buffer at once; its thread is known
// from then on. Without real time the stream still plays, only less surely
// on a busy machine.
void raise_callback_thread(CubebOutput& out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pid_t thread = 0;
  while ((thread = out.callback_thread.load(std::memory_order_acquire)) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (thread != 0) make_thread_realtime(thread, OUTPUT_THREAD_PRIORITY);
}

Result<OutputConfig> open_default(CubebOutput& out) {
  if (!out.context && cubeb_init(&out.context, "Plinkmoor", nullptr) != CUBEB_OK) {
    out.context = nullptr;
    return Result<OutputConfig>::fail(NO_DEVICE);
  }
  // With no sound server cubeb still starts, on its ALSA backend, and then
  // has no device to ask: both queries answer CUBEB_ERROR.
  OutputConfig config;
  if (cubeb_get_preferred_sample_rate(out.context, &config.rate) != CUBEB_OK || config.rate == 0)
    return Result<OutputConfig>::fail(NO_DEVICE);
  if (cubeb_get_max_channel_count(out.context, &config.channels) != CUBEB_OK || config.channels == 0)
    return Result<OutputConfig>::fail(NO_DEVICE);
  // cubeb takes 32-bit float on every backend and converts for the device.
  config.format = "F32";
  // The library's minimum is a conservative guess (PulseAudio: 25 ms); a
  // sound server keeps a 10 ms stream fed dependably, and where it cannot,
  // the engine steps the request up.
  config.latency_frames = config.rate / 100;
  return Result<OutputConfig>::ok(config);
}

Status start_stream(CubebOutput& out, const OutputConfig& config, OutputCallbacks callbacks) {
  if (!out.context) return Status::fail(NO_DEVICE);
  if (out.stream) return Status::fail("The audio output stream is already running.");
  cubeb_stream_params params{};
  params.format = CUBEB_SAMPLE_FLOAT32NE;
  params.rate = config.rate;
  params.channels = config.channels;
  params.layout = CUBEB_LAYOUT_UNDEFINED;
  params.prefs = CUBEB_STREAM_PREF_NONE;

  // The library's minimum is reported beside the request, which is the caller's.
  std::uint32_t minimum = 0;
  if (cubeb_get_min_latency(out.context, &params, &minimum) == CUBEB_OK) out.minimum_latency = minimum;
  const std::uint32_t latency = config.latency_frames ? config.latency_frames : config.rate / 100;
  out.request_frames = latency;
  out.rate = config.rate;
  out.channels = config.channels;
  out.callbacks = std::move(callbacks);

  const int opened = cubeb_stream_init(out.context, &out.stream, "Keyboard sounds", nullptr, nullptr, nullptr, &params,
                                       latency, on_data, on_state, &out);
  if (opened != CUBEB_OK) {
    out.stream = nullptr;
    return Status::fail("The audio output stream could not be opened: " + cubeb_error_text(opened) + ".");
  }
  const int started = cubeb_stream_start(out.stream);
  if (started != CUBEB_OK)
    return Status::fail("The audio output stream could not be started: " + cubeb_error_text(started) + ".");
  raise_callback_thread(out);
  return success();
}

Status pause_stream(CubebOutput& out) {
  if (!out.stream || out.failed) return Status::fail("The audio output stream is not running.");
  const int stopped = cubeb_stream_stop(out.stream);
  if (stopped != CUBEB_OK)
    return Status::fail("The audio output stream could not be paused: " + cubeb_error_text(stopped) + ".");
  return success();
}

Status resume_stream(CubebOutput& out) {
  if (!out.stream || out.failed) return Status::fail("The audio output stream is not running.");
  out.restarted.store(true, std::memory_order_release);
  const int started = cubeb_stream_start(out.stream);
  if (started != CUBEB_OK)
    return Status::fail("The audio output stream could not be started again: " + cubeb_error_text(started) + ".");
  return success();
}

OutputLatency latency(CubebOutput& out) {
  OutputLatency result;
  result.minimum_frames = out.minimum_latency;
  // cubeb's PulseAudio backend aborts on a latency query once the server has
  // gone (it asserts on a value the failed query never set).
  if (out.stream && !out.failed) cubeb_stream_get_latency(out.stream, &result.stream_frames);
  result.underruns = out.underruns.load(std::memory_order_relaxed);
  return result;
}

}  // namespace

OutputDevice default_output_device() {
  auto out = std::make_shared<CubebOutput>();
  OutputDevice device;
  device.open_default = [out] { return open_default(*out); };
  device.start_stream = [out](const OutputConfig& config, OutputCallbacks callbacks) {
    return start_stream(*out, config, std::move(callbacks));
  };
  device.latency = [out] { return latency(*out); };
  device.underruns = [out] { return out->underruns.load(std::memory_order_relaxed); };
  device.pause = [out] { return pause_stream(*out); };
  device.resume = [out] { return resume_stream(*out); };
  return device;
}
