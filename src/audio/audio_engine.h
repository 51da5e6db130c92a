#pragma once
// The audio engine record: created once when the output device opened, and
// shared by the command thread, the keystroke dispatcher and the shared state.

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/bank_table.h"
#include "audio/variation.h"
#include "audio/voice_mixer.h"

struct AudioEngine {
  std::shared_ptr<VoiceList> voices;  // the output callback holds a second reference
  BankTable banks;
  std::uint64_t variation_state = VARIATION_SEED;  // read and written only under banks.lock
  std::atomic<std::uint64_t> played{0};            // voices started since start-up
  float rate = 0;                                  // device sample rate, Hz; never changes
};

// An engine in its initial state over an existing voice list.
std::shared_ptr<AudioEngine> make_engine(std::shared_ptr<VoiceList> voices, float device_rate);
