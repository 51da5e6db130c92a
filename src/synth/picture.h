#pragma once
// A waveform picture: one variant's samples as columns of (lowest, highest),
// what the designer draws after every change.

#include <cstddef>
#include <vector>

#include "synth/bank.h"
#include "synth/catalogue.h"
#include "vocabulary/key_kind.h"

namespace synth {

struct Peak {
  float low = 0, high = 0;
};

struct Picture {
  std::vector<Peak> peaks;  // one per column
  double seconds = 0;       // the length the columns span
};

inline constexpr std::size_t PICTURE_MIN_COLUMNS = 8;
inline constexpr std::size_t PICTURE_MAX_COLUMNS = 2000;

// The first variant of (kind, phase) of `sound` as `columns` peaks (held to
// PICTURE_MIN_COLUMNS..PICTURE_MAX_COLUMNS) over the variant as playback holds
// it, silent tail cut; originals at `original_rate`.
Picture sound_picture(BankRenderer& renderer, const Sound& sound, KeyKind kind, Phase phase, std::size_t columns,
                      double original_rate);

// The peaks of `samples` in `columns` columns (at least one sample each when
// there are fewer samples than columns).
std::vector<Peak> peaks_of(const std::vector<float>& samples, std::size_t columns);

}  // namespace synth
