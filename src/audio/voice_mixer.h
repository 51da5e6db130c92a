#pragma once
// The voices being played and the mixer that sums them into the device's
// buffers.
//
// Real-time rules: mix_output runs on the audio device's callback thread. It
// never allocates, frees, blocks on I/O or takes any lock but the voice
// list's own, and it holds that lock for one whole buffer. add_voice holds it
// only for one removal and one append.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/limiter.h"
#include "audio/sample_block.h"

inline constexpr std::size_t MAX_VOICES = 48;

struct Voice {
  SampleBlockRef samples;  // keeps the block alive even if its bank is replaced
  double position = 0;     // read position in frames from `begin`
  double step = 1;         // advance per output frame: pitch x bank rate / device rate
  float gain = 1;
  // The frames played: [begin, begin + frames) of the block, cut at its end.
  // A sound pack's keys are slices of one long recording.
  std::uint32_t begin = 0;
  std::uint32_t frames = std::numeric_limits<std::uint32_t>::max();
};

struct VoiceList {
  std::mutex lock;
  std::vector<Voice> voices;  // oldest first; room for MAX_VOICES reserved at creation
  // Blocks of voices the mixer has finished. The device thread only parks
  // them here; add_voice releases them on its own thread, so the last
  // reference to a replaced bank's block is never dropped (and freed) inside
  // the callback. Live plus parked voices never exceed MAX_VOICES, because
  // only add_voice adds voices and it empties this first.
  std::array<SampleBlockRef, MAX_VOICES> finished;
  std::size_t finished_count = 0;
  Limiter limiter;  // the mix's, carried from one buffer to the next
};

// A list with its room reserved, shared by the engine and the output callback.
std::shared_ptr<VoiceList> make_voice_list();

// Appends a voice, first removing the oldest when the list is full. Allocates
// nothing: the list never grows past its reservation.
void add_voice(VoiceList& list, Voice voice);

// How many voices are playing. Takes the lock.
std::size_t voice_count(VoiceList& list);

// The output callback: fills `buffer` (interleaved, `channels` per frame) with
// the sum of all voices, linearly interpolated and passed through the list's
// limiter (audio/limiter.h); then removes the voices that have run past their
// slice. A mono voice sounds the same on every channel; a stereo one keeps its
// left and right on the first two channels (the others, and a mono device,
// get their mean). A voice ends once its position reaches length - 1.
void mix_output(VoiceList& list, std::span<float> buffer, std::uint32_t channels) noexcept;
