#include "audio/latency_steps.h"

#include <algorithm>

LatencySteps start_latency_steps(std::uint32_t request_frames, std::uint32_t rate,
                                 std::chrono::steady_clock::time_point now) {
  LatencySteps steps;
  steps.request_frames = request_frames;
  steps.ceiling_frames = std::max(request_frames, rate * LATENCY_CEILING_MS / 1000);
  steps.window_start = now;
  steps.last_read_at = now;
  return steps;
}

void note_stream_start(LatencySteps& steps, std::chrono::steady_clock::time_point now) {
  steps.settled_at = now + STREAM_SETTLE;
}

std::optional<std::uint32_t> note_underruns(LatencySteps& steps, std::uint64_t total,
                                            std::chrono::steady_clock::time_point now) {
  if (steps.last_read_at < steps.settled_at) steps.forgiven += total - std::min(total, steps.last_read);
  steps.last_read = total;
  steps.last_read_at = now;
  const std::uint64_t underruns = total - std::min(total, steps.forgiven);
  const std::uint64_t in_window = underruns - std::min(underruns, steps.underruns_at_window_start);
  const bool window_over = now - steps.window_start >= UNDERRUN_WINDOW;
  const auto restart_window = [&](bool stepped) {
    steps.window_start = now;
    steps.underruns_at_window_start = underruns;
    steps.stepped = stepped;
  };
  // The first step comes at once; after one, the reopened stream has a
  // whole window to show whether it was enough.
  if (in_window > UNDERRUNS_ALLOWED && (!steps.stepped || window_over)) {
    restart_window(true);
    if (steps.request_frames >= steps.ceiling_frames) return std::nullopt;
    const std::uint32_t larger = std::max(steps.request_frames + steps.request_frames / 2, steps.clean_frames);
    steps.request_frames = std::min(larger, steps.ceiling_frames);
    return steps.request_frames;
  }
  if (window_over) {
    if (in_window <= UNDERRUNS_ALLOWED) steps.clean_frames = std::max(steps.clean_frames, steps.request_frames);
    restart_window(false);
  }
  return std::nullopt;
}
