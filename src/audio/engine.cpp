#include "audio/engine.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/audio_output.h"
#include "platform/thread_name.h"

namespace {

struct OutputReady {
  std::shared_ptr<VoiceList> voices;
  float rate = 0;
};
using Report = Result<OutputReady>;

void write_stream_error(const std::string& description) {
  // One write, so lines from different threads do not interleave.
  std::cerr << ("audio: " + description + "\n") << std::flush;
}

[[noreturn]] void hold_forever() {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  for (;;) never.wait(lock);
}

void run_output_thread(std::promise<Report> report, const std::function<OutputDevice()>& open_device) {
  OutputDevice device;
  try {
    name_this_thread("audio-output");
    device = open_device();
    const auto config = device.open_default();
    if (!config) return report.set_value(Report::fail(config.error));
    if (config->format != "F32")
      return report.set_value(Report::fail("Unsupported audio format " + config->format + "."));

    auto voices = make_voice_list();
    OutputCallbacks callbacks;
    callbacks.render = [voices](std::span<float> buffer, std::uint32_t channels) {
      mix_output(*voices, buffer, channels);
    };
    callbacks.error = write_stream_error;
    const auto started = device.start_stream(*config, std::move(callbacks));
    if (!started) return report.set_value(Report::fail(started.error));
    report.set_value(Report::ok(OutputReady{std::move(voices), static_cast<float>(config->rate)}));
  } catch (...) {
    // Dropping the promise unreported tells start-up the channel closed.
    return;
  }
  hold_forever();
}

}  // namespace

std::shared_ptr<AudioEngine> make_engine(std::shared_ptr<VoiceList> voices, float device_rate) {
  auto engine = std::make_shared<AudioEngine>();
  engine->voices = std::move(voices);
  engine->rate = device_rate;
  return engine;
}

Result<std::shared_ptr<AudioEngine>> start_engine_on(std::function<OutputDevice()> open_device) {
  using Started = Result<std::shared_ptr<AudioEngine>>;
  std::promise<Report> report;
  std::future<Report> answer = report.get_future();
  try {
    std::thread(run_output_thread, std::move(report), std::move(open_device)).detach();
  } catch (const std::system_error& error) {
    return Started::fail(error.what());
  }
  try {
    Report ready = answer.get();
    if (!ready) return Started::fail(ready.error);
    return Started::ok(make_engine(std::move(ready->voices), ready->rate));
  } catch (const std::future_error&) {
    return Started::fail("receiving on a closed channel");
  }
}

Result<std::shared_ptr<AudioEngine>> start_engine() { return start_engine_on(default_output_device); }
