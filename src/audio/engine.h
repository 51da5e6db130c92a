#pragma once
// Native playback: the engine that owns the output stream, the bank table and
// the voice list.

#include <memory>
#include <string_view>

#include "result.h"

struct AudioEngine;

// Opens the default output device on the thread "audio-output" and waits for
// its report: the running engine, or the reason there is none.
Result<std::shared_ptr<AudioEngine>> start_engine();

// Starts one voice of `sound`; false when nothing was started.
bool play_voice(AudioEngine& engine, std::string_view sound, std::string_view kind, bool up, double volume,
                bool variation);
