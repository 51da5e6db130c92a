// Placeholder until the WASAPI output exists: the program runs without
// native playback and the page plays every sound itself.

#include "platform/audio_output.h"

namespace {
constexpr const char* NOT_BUILT = "This Windows build has no audio output yet.";
}

OutputDevice default_output_device() {
  OutputDevice device;
  device.open_default = [] { return Result<OutputConfig>::fail(NOT_BUILT); };
  device.start_stream = [](const OutputConfig&, OutputCallbacks) { return Status::fail(NOT_BUILT); };
  device.latency = [] { return OutputLatency{}; };
  return device;
}
