#include "packs/pack_audio.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double PI = 3.14159265358979323846;
// 12 zero crossings a side and beta 8: about 80 dB of stopband, a transition
// band of some 8% of the lower Nyquist frequency.
constexpr int ZERO_CROSSINGS = 12;
constexpr double KAISER_BETA = 8.0;
constexpr double PASSBAND = 0.92;
// Exact phases for rate pairs whose ratio reduces to at most this many output
// steps a period (44.1 kHz to 48 kHz is 160), the nearest of as many for others.
constexpr std::uint64_t MAX_PHASES = 1024;

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

std::vector<float> resample(std::span<const float> samples, std::uint32_t channels, std::uint32_t from,
                            std::uint32_t to) {
  if (from == to || samples.empty() || channels == 0) return {samples.begin(), samples.end()};
  const std::uint64_t in_frames = samples.size() / channels;
  const std::uint64_t common = std::gcd(std::uint64_t{from}, std::uint64_t{to});
  const std::uint64_t step = from / common;  // input advance per output frame, in 1/steps units
  const std::uint64_t steps = to / common;
  const std::uint64_t phases = std::min(steps, MAX_PHASES);

  // Downsampling widens the filter in input samples by the ratio.
  const double scale = std::min(1.0, double(to) / double(from));
  const double cutoff = PASSBAND * scale;
  const int half = static_cast<int>(std::ceil(ZERO_CROSSINGS / scale));
  const int taps = 2 * half;
  std::vector<float> table(phases * taps);
  const double window_norm = bessel_i0(KAISER_BETA);
  for (std::uint64_t phase = 0; phase < phases; ++phase) {
    const double fraction = double(phase) / double(phases);
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      const double x = double(k - half + 1) - fraction;  // taps k = 0..taps-1 at input i - half + 1 + k
      const double ratio = x / half;
      const double window =
          std::abs(ratio) >= 1 ? 0 : bessel_i0(KAISER_BETA * std::sqrt(1 - ratio * ratio)) / window_norm;
      const double arg = PI * cutoff * x;
      const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
      const double h = cutoff * sinc * window;
      table[phase * taps + k] = static_cast<float>(h);
      sum += h;
    }
    // Each phase passes a constant through unchanged.
    for (int k = 0; k < taps; ++k) table[phase * taps + k] = static_cast<float>(table[phase * taps + k] / sum);
  }

  const std::uint64_t out_frames = (in_frames * steps + step - 1) / step;
  std::vector<float> out(out_frames * channels);
  for (std::uint64_t j = 0; j < out_frames; ++j) {
    const std::uint64_t position = j * step;
    const auto i = static_cast<std::int64_t>(position / steps);
    const std::uint64_t phase = (position % steps) * phases / steps;
    const float* h = &table[phase * taps];
    const std::int64_t first = i - half + 1;
    const int k_begin = static_cast<int>(std::max<std::int64_t>(0, -first));
    const int k_end = static_cast<int>(std::min<std::int64_t>(taps, static_cast<std::int64_t>(in_frames) - first));
    const float* in = samples.data() + first * static_cast<std::int64_t>(channels);
    // Mono and stereo, nearly every pack, in loops the compiler can keep in registers.
    if (channels == 1) {
      float sum = 0;
      for (int k = k_begin; k < k_end; ++k) sum += h[k] * in[k];
      out[j] = sum;
    } else if (channels == 2) {
      float left = 0, right = 0;
      for (int k = k_begin; k < k_end; ++k) {
        left += h[k] * in[2 * k];
        right += h[k] * in[2 * k + 1];
      }
      out[2 * j] = left;
      out[2 * j + 1] = right;
    } else {
      for (std::uint32_t c = 0; c < channels; ++c) {
        float sum = 0;
        for (int k = k_begin; k < k_end; ++k) sum += h[k] * in[k * channels + c];
        out[j * channels + c] = sum;
      }
    }
  }
  return out;
}

std::vector<std::int16_t> convert_audio(const DecodedAudio& audio, std::uint32_t channels, std::uint32_t rate) {
  const std::size_t frames = audio.channels ? audio.samples.size() / audio.channels : 0;
  // Channels first, at the file's rate: fewer samples to filter.
  std::vector<float> mapped;
  std::span<const float> source(audio.samples);
  if (audio.channels != channels) {
    mapped.resize(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
      for (std::uint32_t c = 0; c < channels; ++c)
        mapped[f * channels + c] = source[f * audio.channels + std::min(c, audio.channels - 1)];
    source = mapped;
  }
  const std::vector<float> resampled = resample(source.first(frames * channels), channels, audio.rate, rate);
  std::vector<std::int16_t> out(resampled.size());
  std::transform(resampled.begin(), resampled.end(), out.begin(), [](float sample) {
    if (std::isnan(sample)) return std::int16_t{0};
    const float clipped = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lrint(clipped * 32767.0f));
  });
  return out;
}
