#include "audio/engine.h"

// Placeholder until the output device exists: the program runs without
// native playback and the page plays every sound itself.
struct AudioEngine {};

Result<std::shared_ptr<AudioEngine>> start_engine() {
  return Result<std::shared_ptr<AudioEngine>>::fail("no audio output in this build.");
}

bool play_voice(AudioEngine&, std::string_view, std::string_view, bool, double, bool) { return false; }
