#pragma once
// An output device the test drives by hand: it reports a chosen configuration
// and hands the stream's callbacks back to the test.

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/audio_output.h"

struct FakeStream {
  std::mutex lock;
  OutputCallbacks callbacks;  // set once the engine started the stream
  bool started = false;
};

inline OutputDevice fake_device(Result<OutputConfig> config, std::shared_ptr<FakeStream> stream,
                                Status start = success()) {
  OutputDevice device;
  device.open_default = [config] { return config; };
  device.start_stream = [stream, start](const OutputConfig&, OutputCallbacks callbacks) {
    std::lock_guard lock(stream->lock);
    stream->callbacks = std::move(callbacks);
    stream->started = true;
    return start;
  };
  device.latency = [] { return OutputLatency{}; };
  return device;
}

inline OutputConfig config_of(std::uint32_t rate, std::uint32_t channels, std::string format = "F32") {
  return OutputConfig{rate, channels, std::move(format)};
}
