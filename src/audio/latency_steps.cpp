#include "audio/latency_steps.h"

#include <algorithm>

namespace {

// The requests a stream may ask for form one ladder from the base up: each
// rung half as much again as the one below, the last one the ceiling. Up and
// down both move along it, so coming down retraces the way up.
std::uint32_t rung_above(const LatencySteps& steps, std::uint32_t frames) {
  std::uint32_t rung = steps.base_frames;
  while (rung <= frames && rung < steps.ceiling_frames) rung = std::max(rung + 1, rung + rung / 2);
  return std::min(rung, steps.ceiling_frames);
}

std::uint32_t rung_below(const LatencySteps& steps, std::uint32_t frames) {
  std::uint32_t below = steps.base_frames;
  for (std::uint32_t rung = steps.base_frames; rung < frames && rung < steps.ceiling_frames;) {
    below = rung;
    rung = std::max(rung + 1, rung + rung / 2);
  }
  return below;
}

}  // namespace

LatencySteps start_latency_steps(std::uint32_t request_frames, std::uint32_t rate,
                                 std::chrono::steady_clock::time_point now) {
  LatencySteps steps;
  steps.base_frames = request_frames;
  steps.request_frames = request_frames;
  steps.ceiling_frames = std::max(request_frames, rate * LATENCY_CEILING_MS / 1000);
  steps.window_start = now;
  steps.last_read_at = now;
  return steps;
}

void note_stream_start(LatencySteps& steps, std::chrono::steady_clock::time_point now) {
  steps.settled_at = now + STREAM_SETTLE;
  steps.last_read_at = std::max(steps.last_read_at, now);
}

LatencyChange note_underruns(LatencySteps& steps, std::uint64_t total, std::chrono::steady_clock::time_point now) {
  const std::uint64_t since_last = total - std::min(total, steps.last_read);
  const bool settling = steps.last_read_at < steps.settled_at;
  if (settling) steps.forgiven += since_last;
  if (since_last > 0 && !settling)
    steps.clean_run = {};
  else if (now > steps.last_read_at)
    steps.clean_run += now - steps.last_read_at;
  steps.last_read = total;
  steps.last_read_at = std::max(steps.last_read_at, now);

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
    steps.clean_run = {};
    if (steps.request_frames >= steps.ceiling_frames) {
      if (steps.ceiling_said) return {};
      steps.ceiling_said = true;
      return {LatencyChange::Kind::at_ceiling, steps.request_frames};
    }
    steps.request_frames = rung_above(steps, steps.request_frames);
    return {LatencyChange::Kind::up, steps.request_frames};
  }
  if (steps.request_frames > steps.base_frames && steps.clean_run >= CLEAN_SPELL) {
    restart_window(false);
    steps.clean_run = {};
    steps.request_frames = rung_below(steps, steps.request_frames);
    steps.ceiling_said = false;  // a later busy spell at the ceiling is news again
    return {LatencyChange::Kind::down, steps.request_frames};
  }
  if (window_over) restart_window(false);
  return {};
}
