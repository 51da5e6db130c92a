#pragma once
// The default audio output device, one implementation per OS.
//
// A device record's operations share one connection to the OS's audio
// service; the stream plays until the last copy of the record is destroyed.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "vocabulary/result.h"

struct OutputConfig {
  std::uint32_t rate = 0;      // the device's preferred sample rate, Hz
  std::uint32_t channels = 0;  // the device's channel count
  std::string format;          // the device's sample format: "F32", "I16", "U8", ...
  // The latency the stream asks for, in frames: open_default answers the
  // device's smallest dependable one, the engine may ask for more.
  std::uint32_t latency_frames = 0;
};

struct OutputCallbacks {
  // Fills one interleaved buffer. Runs on the device's real-time thread: it
  // must not allocate, block or take any lock but its own.
  std::function<void(std::span<float> buffer, std::uint32_t channels)> render;
  // Called on the device's thread when the stream fails, with a description.
  std::function<void(const std::string& description)> error;
};

struct OutputLatency {
  std::uint32_t minimum_frames = 0;  // the library's (Linux) or the engine period's (Windows) minimum
  std::uint32_t stream_frames = 0;   // what the running stream reports
  // Times the stream ran dry since it started: the device played out all it
  // had been given before the next fill came.
  std::uint64_t underruns = 0;
};

struct OutputDevice {
  // Finds the default output device and reads its preferred configuration:
  // "No audio output device was found." when there is none.
  std::function<Result<OutputConfig>()> open_default;
  // Builds a stream of 32-bit float samples with the configuration's rate and
  // channel count on that device, and starts it.
  std::function<Status(const OutputConfig& config, OutputCallbacks callbacks)> start_stream;
  // The running stream's latency next to the library's minimum, and its underruns.
  // It asks the library, which is safe only while the stream plays.
  std::function<OutputLatency()> latency;
  // The stream's underruns so far: a counter of its own, safe to read at any
  // time, also after the stream failed, so the engine reads this one.
  std::function<std::uint64_t()> underruns;
  // Stop the running stream without closing it, and start it again; a paused
  // stream costs no wake-ups. Unset where the output cannot: it then runs on.
  // The time paused is not an underrun.
  std::function<Status()> pause;
  std::function<Status()> resume;
};

// The OS's default output device. Call it on the thread that will hold it.
OutputDevice default_output_device();
