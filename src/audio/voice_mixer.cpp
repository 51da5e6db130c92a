#include "audio/voice_mixer.h"

#include <algorithm>

namespace {

constexpr float PCM_SCALE = 1.0f / 32768.0f;

// The frames of the voice's slice that exist in its block.
std::size_t slice_frames(const Voice& voice) {
  const std::size_t total = block_frames(*voice.samples);
  if (voice.begin >= total) return 0;
  return std::min<std::size_t>(total - voice.begin, voice.frames);
}

// True while the voice's position still has an upper neighbour in its slice:
// the whole part i satisfies i + 1 < length exactly when position < length - 1.
bool has_next_sample(const Voice& voice) { return voice.position < static_cast<double>(slice_frames(voice)) - 1.0; }

// A synthesized voice into the first channel, where the frame's mid builds up.
void mix_float(Voice& voice, float* out, std::size_t frames, std::uint32_t channels) {
  if (slice_frames(voice) < 2) return;  // nothing to interpolate: it leaves after this buffer
  const float* const samples = voice.samples->samples.data() + voice.begin;
  const double limit = static_cast<double>(slice_frames(voice)) - 1.0;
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

// A recorded voice: its mid into the first channel and, for a stereo voice on
// a device with two channels or more, half its left-right difference into the
// second, where the frame's side builds up.
void mix_pcm(Voice& voice, float* out, std::size_t frames, std::uint32_t channels) {
  if (slice_frames(voice) < 2) return;
  const std::uint32_t width = voice.samples->channels == 2 ? 2 : 1;
  const std::int16_t* const samples = voice.samples->pcm.data() + std::size_t{voice.begin} * width;
  const double limit = static_cast<double>(slice_frames(voice)) - 1.0;
  const double step = voice.step;
  const float gain = voice.gain * PCM_SCALE;
  const bool side = width == 2 && channels >= 2;
  double position = voice.position;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    if (position < limit) {
      const auto i = static_cast<std::size_t>(position);
      const float fraction = static_cast<float>(position - static_cast<double>(i));
      if (width == 1) {
        const float a = samples[i];
        const float b = samples[i + 1];
        out[frame * channels] += ((b - a) * fraction + a) * gain;
      } else {
        const float left_a = samples[2 * i];
        const float right_a = samples[2 * i + 1];
        const float left = ((samples[2 * i + 2] - left_a) * fraction + left_a) * gain;
        const float right = ((samples[2 * i + 3] - right_a) * fraction + right_a) * gain;
        out[frame * channels] += (left + right) * 0.5f;
        if (side) out[frame * channels + 1] += (left - right) * 0.5f;
      }
    }
    position += step;
  }
  voice.position = position;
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

  // Each frame's mid builds up in its first channel and a stereo voice's side
  // in its second. Voices are added in list order, so every frame sums exactly
  // as a frame-by-frame loop would.
  bool any_side = false;
  for (Voice& voice : list.voices) {
    if (voice.samples->pcm.empty()) {
      mix_float(voice, out, frames, channels);
    } else {
      mix_pcm(voice, out, frames, channels);
      any_side = any_side || (voice.samples->channels == 2 && channels >= 2);
    }
  }

  if (!any_side) {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      const float value = limit_frame(list.limiter, out[frame * channels]);
      for (std::uint32_t channel = 0; channel < channels; ++channel) out[frame * channels + channel] = value;
    }
  } else {
    for (std::size_t frame = 0; frame < frames; ++frame) {
      float* const at = out + frame * channels;
      float left = at[0] + at[1];
      float right = at[0] - at[1];
      limit_pair(list.limiter, left, right);
      at[0] = left;
      at[1] = right;
      const float mid = (left + right) * 0.5f;
      for (std::uint32_t channel = 2; channel < channels; ++channel) at[channel] = mid;
    }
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
