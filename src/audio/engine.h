#pragma once
// Native playback: the engine that owns the bank table and the voice list,
// the output stream that mixes those voices on the default device, and the
// one way a sound starts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "audio/bank_table.h"
#include "audio/variation.h"
#include "audio/voice_mixer.h"
#include "vocabulary/key_kind.h"
#include "vocabulary/key_message.h"
#include "vocabulary/result.h"

struct OutputDevice;

// The rate sounds are prepared at before any output has opened: what most
// outputs run at.
inline constexpr float NOMINAL_OUTPUT_RATE = 48000;

// Typing pauses longer than this let the output stream rest.
inline constexpr std::int64_t IDLE_PAUSE_AFTER_MS = 15000;

// Created once when the output device opened; shared by the command thread,
// the keystroke dispatcher and the shared state.
struct AudioEngine {
  std::shared_ptr<VoiceList> voices;  // the output callback holds a second reference
  BankTable banks;
  std::uint64_t variation_state = VARIATION_SEED;  // read and written only under banks.lock
  std::atomic<std::uint64_t> played{0};            // voices started since start-up
  std::atomic<std::uint64_t> rendered{0};          // banks rendered since start-up
  // The output's sample rate, Hz: 0 until an output has opened, then fixed
  // (a reopened output keeps the first one's configuration).
  std::atomic<float> rate{0};
  // False until the output opens, and from a stream error until it is open
  // again: play_voice starts nothing meanwhile, so keystrokes report the
  // outcome "no_output".
  std::atomic<bool> live{true};
  // The latency the output stream asks for, in frames, and the underruns its
  // streams have counted since start-up: written by the "audio-output" thread.
  std::atomic<std::uint32_t> latency_frames{0};
  std::atomic<std::uint64_t> underruns{0};
  // Silence costs a running stream a few hundred wake-ups a second, so the
  // "audio-output" thread pauses it once no voice has started for
  // `idle_pause_ms` and none sounds; the next voice wakes that thread, which
  // starts the stream again before the voice's first buffer is due.
  std::atomic<std::int64_t> idle_pause_ms{IDLE_PAUSE_AFTER_MS};
  std::atomic<bool> paused{false};
  std::atomic<std::int64_t> last_voice_ms{0};  // steady clock, when the last voice started
  std::mutex wake_lock;
  std::condition_variable wake;
  bool voice_waiting = false;  // under wake_lock
  // The "sound-render" thread waits here for the next pass (audio/sound_rendering.h).
  std::mutex render_lock;
  std::condition_variable render_wake;
  bool render_asked = false;  // under render_lock
};

// An output that would not open at start (the sound server starts after a
// login item), or that failed later, is opened by the "audio-output" thread
// with the request in force (the first one, or another a latency step made):
// at once, then this long after each failed try, for as long as it takes.
// The banks, the voice list and the rate stay.
inline constexpr std::chrono::seconds AUDIO_REOPEN_INTERVAL{2};

// How often the "audio-output" thread reads the stream's underrun count; more
// than a few a minute reopen the stream with a larger latency request, a
// clean spell with a smaller one (audio/latency_steps.h), each said on the
// "audio: " line.
inline constexpr std::chrono::seconds UNDERRUN_CHECK_INTERVAL{1};

// How the "audio-output" thread waits between two tries (tests pass their own).
using ReopenPause = std::function<void(std::chrono::milliseconds)>;

// Called on the "audio-output" thread each time the output is lost or opens
// after start-up; `live` is the engine's new state. It must not block.
using OutputChanged = std::function<void(bool live)>;

// An engine in its initial state over an existing voice list.
std::shared_ptr<AudioEngine> make_engine(std::shared_ptr<VoiceList> voices, float device_rate);

// Starts the thread "audio-output", which tries to open the default output
// device once and reports: the engine, live when the output opened; an error
// only when the thread could not run. The thread then holds the output for
// the life of the process, opening it while there is none and reopening it
// after a stream error; each failure to open, each loss and each opening
// after one is one "audio: " line on stderr.
Result<std::shared_ptr<AudioEngine>> start_engine(OutputChanged changed = {});

// The same over another device (tests, benchmarks). `open_device` runs on the
// "audio-output" thread, which keeps the device it returns until its stream
// fails, and then calls it again for each try to reopen.
Result<std::shared_ptr<AudioEngine>> start_engine_on(std::function<OutputDevice()> open_device, ReopenPause pause = {},
                                                     OutputChanged changed = {});

// Called by play_voice once a voice is in the list: wakes a paused output.
void note_voice_started(AudioEngine& engine);

// Starts one voice of the sound `sound` (an id): a variant of its (up, kind) list at gain (volume/100)^1.5,
// with a random variant and pitch when `variation` is on. `volume` is on the
// 0 to 100 scale. False when nothing was started: no live stream, volume 0,
// no bank for the sound, or no variants for the pair. Never allocates once the list is full;
// takes the bank table's lock, then the voice list's, never both.
bool play_voice(AudioEngine& engine, std::string_view sound, KeyKind kind, bool up, double volume, bool variation);

// The same for one key: a sound pack plays the key's own press or release
// (its fallback's for a key it does not name, or without `key`), at a random
// pitch when `variation` is on; any other sound plays as play_voice.
bool play_key_voice(AudioEngine& engine, std::string_view sound, std::optional<KeyMessage> key, KeyKind kind, bool up,
                    double volume, bool variation);
