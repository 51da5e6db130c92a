#pragma once
// The default audio endpoint through WASAPI in shared mode, event driven,
// 32-bit float at the endpoint's own rate and channel count, with the
// smallest period the engine allows (IAudioClient3) where it is offered.
//
// The data callback runs on the output's render thread: it must not
// allocate, block or take any lock but its own.

#include <windows.h>
#include <mmreg.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "result.h"

struct OutputConfig {
  uint32_t channels = 0;
  uint32_t rate = 0;
};

struct OutputCallbacks {
  // Fills `frames` interleaved frames of `channels` floats. Real-time.
  std::function<void(float* samples, uint32_t frames, uint32_t channels)> data;
  // A stream error's description, called on the render thread outside the
  // data path (the stream is silent by then).
  std::function<void(const std::string& description)> error;
};

struct WasapiOutput;

// Opens the default render endpoint, builds and starts the stream. Fails
// with "No audio output device was found.", "Unsupported audio format
// {format}." or the system's text. When the user picks another default
// output, the stream moves to it in the same format (the endpoint converts).
// Call on a thread that may join the COM multithreaded apartment.
Result<std::shared_ptr<WasapiOutput>> open_default_output(OutputCallbacks callbacks);

OutputConfig output_config(const WasapiOutput& output);

// The frames asked of the data callback per device period, as negotiated.
uint32_t output_period_frames(const WasapiOutput& output);

// "F32" for 32-bit float, else the name of the integer or double format
// ("I16", "U8", "I32", "F64", ...); a description for anything else.
std::string sample_format_name(const WAVEFORMATEX& format);
