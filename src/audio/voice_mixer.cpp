#include "audio/voice_mixer.h"

#include <algorithm>

namespace {

// True while the voice's position still has an upper neighbour in its block:
// the whole part i satisfies i + 1 < length exactly when position < length - 1.
bool has_next_sample(const Voice& voice) {
  return voice.position < static_cast<double>(voice.samples->samples.size()) - 1.0;
}

}  // namespace

std::shared_ptr<VoiceList> make_voice_list() {
  auto list = std::make_shared<VoiceList>();
  list->voices.reserve(MAX_VOICES);
  return list;
}

void add_voice(VoiceList& list, Voice voice) {
  // Dropped after the lock is released, so freeing never happens under it.
  std::array<SampleBlockRef, MAX_VOICES + 1> released;
  std::size_t released_count = 0;
  {
    std::lock_guard lock(list.lock);
    for (std::size_t i = 0; i < list.finished_count; ++i) released[released_count++] = std::move(list.finished[i]);
    list.finished_count = 0;
    if (list.voices.size() >= MAX_VOICES) {
      released[released_count++] = std::move(list.voices.front().samples);
      list.voices.erase(list.voices.begin());
    }
    list.voices.push_back(std::move(voice));
  }
}

std::size_t voice_count(VoiceList& list) {
  std::lock_guard lock(list.lock);
  return list.voices.size();
}

void mix_output(VoiceList& list, std::span<float> buffer, std::uint32_t channels) noexcept {
  std::fill(buffer.begin(), buffer.end(), 0.0f);
  if (channels == 0) return;
  const std::size_t frames = buffer.size() / channels;
  float* const out = buffer.data();

  std::lock_guard lock(list.lock);
  if (list.voices.empty()) {
    rest_limiter(list.limiter, frames);
    return;
  }

  // Each frame's sum builds up in its first channel. Voices are added in list
  // order, so every frame sums exactly as a frame-by-frame loop would.
  for (Voice& voice : list.voices) {
    const float* const samples = voice.samples->samples.data();
    const double limit = static_cast<double>(voice.samples->samples.size()) - 1.0;
    const double step = voice.step;
    const float gain = voice.gain;
    double position = voice.position;
    for (std::size_t frame = 0; frame < frames; ++frame) {
      if (position < limit) {
        const auto i = static_cast<std::size_t>(position);
        const float fraction = static_cast<float>(position - static_cast<double>(i));
        const float a = samples[i];
        const float b = samples[i + 1];
        out[frame * channels] += ((b - a) * fraction + a) * gain;
      }
      position += step;
    }
    voice.position = position;
  }

  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float value = limit_frame(list.limiter, out[frame * channels]);
    for (std::uint32_t channel = 0; channel < channels; ++channel) out[frame * channels + channel] = value;
  }

  // Finished voices leave in place; their blocks are parked for add_voice to release.
  auto kept = list.voices.begin();
  for (auto voice = list.voices.begin(); voice != list.voices.end(); ++voice) {
    if (has_next_sample(*voice)) {
      if (kept != voice) *kept = std::move(*voice);
      ++kept;
    } else if (list.finished_count < list.finished.size()) {
      list.finished[list.finished_count++] = std::move(voice->samples);
    }
  }
  list.voices.erase(kept, list.voices.end());
}
