#pragma once
// The output's latency request after it has run dry: a stream that underruns
// more than a few times a minute is reopened with a larger request, at most
// once a minute and never past a ceiling; one that then plays clean for a
// while comes back down a step at a time, never below the request it started
// with. A busy spell costs latency only while it lasts.

#include <chrono>
#include <cstdint>

// Underruns a window may hold; one more steps the latency up.
inline constexpr std::uint64_t UNDERRUNS_ALLOWED = 3;
inline constexpr std::chrono::seconds UNDERRUN_WINDOW{60};
// Each step asks for half as much again as the one below it, up to
// LATENCY_CEILING_MS: a click later than that no longer belongs to its key,
// so past it the output says so once and stays.
inline constexpr std::uint32_t LATENCY_CEILING_MS = 40;
// Running this long without an underrun at a stepped-up request takes it one
// step back down.
inline constexpr std::chrono::minutes CLEAN_SPELL{2};
// A stream that has just started (or started again after a pause) runs dry a
// few times while the sound server fits it in, whatever its latency: those
// underruns count for nothing.
inline constexpr std::chrono::seconds STREAM_SETTLE{2};

struct LatencySteps {
  std::uint32_t base_frames = 0;     // the first request; never gone below
  std::uint32_t request_frames = 0;  // what the stream asks for now
  std::uint32_t ceiling_frames = 0;
  std::chrono::steady_clock::time_point window_start;
  std::uint64_t underruns_at_window_start = 0;
  bool stepped = false;                              // the window started with a step
  bool ceiling_said = false;                         // "stays at the ceiling" was answered, once
  std::chrono::steady_clock::duration clean_run{0};  // running time since the last counted underrun
  std::chrono::steady_clock::time_point settled_at;  // the stream's settling ends
  std::chrono::steady_clock::time_point last_read_at;
  std::uint64_t last_read = 0;  // the count at the last reading
  std::uint64_t forgiven = 0;   // underruns while a stream settled
};

// What a reading asks of the output.
struct LatencyChange {
  enum class Kind {
    none,
    up,          // reopen with `frames`, more than before
    down,        // reopen with `frames`, less than before
    at_ceiling,  // ran dry again at the ceiling: nothing to reopen, said once
  };
  Kind kind = Kind::none;
  std::uint32_t frames = 0;  // the request in force after the change
};

LatencySteps start_latency_steps(std::uint32_t request_frames, std::uint32_t rate,
                                 std::chrono::steady_clock::time_point now);

// The stream (re)started at `now`, or resumed after a pause: it settles for
// STREAM_SETTLE, and the time before `now` (a pause) is not running time.
void note_stream_start(LatencySteps& steps, std::chrono::steady_clock::time_point now);

// Takes the output's underrun count (since the engine started: it only grows)
// at `now`, while the stream runs; a paused stream is not read. Steps up when
// this window has seen more than UNDERRUNS_ALLOWED (not counting those since a
// reading before the stream settled), down after CLEAN_SPELL of running
// without one.
LatencyChange note_underruns(LatencySteps& steps, std::uint64_t underruns, std::chrono::steady_clock::time_point now);
