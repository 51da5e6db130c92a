/*
 * Reduces one rendered variant to low and high values per column for drawing. sound_picture
 * renders the trimmed bank, takes the first part of the wanted phase and kind and passes its
 * samples to peaks_of; the length in seconds is the sample count over the bank's rate.
 */
#include "synth/picture.h"

#include <algorithm>

namespace synth {

std::vector<Peak> peaks_of(const std::vector<float>& samples, std::size_t columns) {
  std::vector<Peak> peaks(columns);
  if (samples.empty() || columns == 0) return peaks;
  for (std::size_t c = 0; c < columns; ++c) {
    // Columns may share a sample: with 3 samples in 8 columns, columns 3 to 5 all cover sample 1.
    std::size_t from = c * samples.size() / columns;
    std::size_t to = std::max(from + 1, (c + 1) * samples.size() / columns);
    from = std::min(from, samples.size() - 1);
    to = std::min(to, samples.size());
    const auto [low, high] = std::minmax_element(samples.begin() + static_cast<std::ptrdiff_t>(from),
                                                 samples.begin() + static_cast<std::ptrdiff_t>(to));
    // Zero is included, so a column reaches the centre line even when its samples lie on one side.
    peaks[c] = {std::min(*low, 0.0f), std::max(*high, 0.0f)};
  }
  return peaks;
}

Picture sound_picture(BankRenderer& renderer, const Sound& sound, KeyKind kind, Phase phase, std::size_t columns,
                      double original_rate) {
  columns = std::clamp(columns, PICTURE_MIN_COLUMNS, PICTURE_MAX_COLUMNS);
  // The whole bank is a few milliseconds; one variant alone would need the
  // renderer's seed order written out again.
  const RenderedBank bank = render_bank(renderer, sound, original_rate);
  for (const BankPart& part : bank.parts) {
    if (part.phase != phase || part.kind != kind) continue;
    return {peaks_of(part.samples, columns), static_cast<double>(part.samples.size()) / bank.rate};
  }
  return {std::vector<Peak>(columns), 0};
}

}  // namespace synth
