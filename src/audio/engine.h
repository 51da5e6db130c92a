#pragma once
// Native playback: the engine that owns the bank table and the voice list,
// and the output stream that mixes those voices on the default device.

#include <functional>
#include <memory>
#include <string_view>

#include "result.h"

struct AudioEngine;
struct OutputDevice;

// Opens the default output device on the thread "audio-output" and waits for
// its report: the running engine, or the reason there is none. The thread
// then holds the stream for the life of the process.
Result<std::shared_ptr<AudioEngine>> start_engine();

// The same over another device (tests, benchmarks). `open_device` runs on the
// "audio-output" thread, which keeps the device it returns for good.
Result<std::shared_ptr<AudioEngine>> start_engine_on(std::function<OutputDevice()> open_device);

// Starts one voice of `sound`: a variant of its (up, kind) list at gain
// (volume/100)^1.5, with a random variant and pitch when `variation` is on.
// `kind` is "space", "large" or anything else for the key kind; `volume` is
// on the 0 to 100 scale. False when nothing was started: volume 0, no bank for
// the sound, or no variants for the pair. Never allocates once the list is
// full; takes the bank table's lock, then the voice list's, never both.
bool play_voice(AudioEngine& engine, std::string_view sound, std::string_view kind, bool up, double volume,
                bool variation);
