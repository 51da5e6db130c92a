#pragma once
// The `audio_stats` diagnostic record.

#include <cstdint>

#include <nlohmann/json.hpp>

struct AudioEngine;

// With an engine: {native: true, hookEvents, latencyMs (the latency the output
// asks for), live (the stream is open), played, rate (a float), ready,
// underruns (since start-up), rendered (banks rendered since start-up)}.
// Without (null): {native: false, played: 0, rate: 0, ready: 0}, no hookEvents.
// `hook_events` is the keyboard hook's counter, which the listener owns.
nlohmann::json audio_stats(const AudioEngine* engine, std::uint64_t hook_events);
