/*
 * Copies the engine's counters into a JSON record, each read separately rather than as one
 * snapshot.
 */
#include "audio/stats.h"

#include "audio/engine.h"

nlohmann::json audio_stats(const AudioEngine* engine, std::uint64_t hook_events) {
  if (!engine) return {{"native", false}, {"played", 0}, {"rate", 0}, {"ready", 0}};
  // At 48000 Hz, 480 latency frames report 10 ms; a rate of 0 reports 0 instead of dividing.
  return {{"native", true},
          {"hookEvents", hook_events},
          {"latencyMs", engine->rate > 0 ? engine->latency_frames.load() * 1000.0 / engine->rate : 0.0},
          {"live", engine->live.load()},
          {"played", engine->played.load()},
          {"rate", static_cast<double>(engine->rate)},
          {"ready", loaded_count(engine->banks)},
          {"underruns", engine->underruns.load()},
          {"rendered", engine->rendered.load()}};
}
