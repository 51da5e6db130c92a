#pragma once
// The output's latency request after it has run dry: a stream that underruns
// more than a few times a minute is reopened with a larger request, at most
// once a minute, and a request never goes back below one that played clean.

#include <chrono>
#include <cstdint>
#include <optional>

// Underruns a window may hold; one more steps the latency up.
inline constexpr std::uint64_t UNDERRUNS_ALLOWED = 3;
inline constexpr std::chrono::seconds UNDERRUN_WINDOW{60};
// Each step asks for half as much again as the request before it, up to
// LATENCY_CEILING_MS: a sound that late is no longer a keystroke's.
inline constexpr std::uint32_t LATENCY_CEILING_MS = 100;
// A stream that has just started (or started again after a pause) runs dry a
// few times while the sound server fits it in, whatever its latency: those
// underruns count for nothing.
inline constexpr std::chrono::seconds STREAM_SETTLE{2};

struct LatencySteps {
  std::uint32_t request_frames = 0;  // what the stream asks for now
  std::uint32_t clean_frames = 0;    // the largest request that played a whole window clean; 0: none yet
  std::uint32_t ceiling_frames = 0;
  std::chrono::steady_clock::time_point window_start;
  std::uint64_t underruns_at_window_start = 0;
  bool stepped = false;                              // the window started with a step
  std::chrono::steady_clock::time_point settled_at;  // the stream's settling ends
  std::chrono::steady_clock::time_point last_read_at;
  std::uint64_t last_read = 0;  // the count at the last reading
  std::uint64_t forgiven = 0;   // underruns while a stream settled
};

LatencySteps start_latency_steps(std::uint32_t request_frames, std::uint32_t rate,
                                 std::chrono::steady_clock::time_point now);

// The stream (re)started at `now`: it settles for STREAM_SETTLE.
void note_stream_start(LatencySteps& steps, std::chrono::steady_clock::time_point now);

// Takes the output's underrun count (since the engine started: it only grows)
// at `now`. Answers the larger request to reopen the stream with when this
// window has seen more than UNDERRUNS_ALLOWED (not counting those since a
// reading before the stream settled); nothing otherwise.
std::optional<std::uint32_t> note_underruns(LatencySteps& steps, std::uint64_t underruns,
                                            std::chrono::steady_clock::time_point now);
